#include "notes/note_body.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "notes/markup.h"

namespace inkweave::notes {

namespace {

// Local names of the FictionBook elements that may not stand inside a
// paragraph, and so not inside the marker either.
constexpr std::string_view kBlockNames[] = {"p",        "poem",        "stanza", "v",          "subtitle",  "cite",
                                            "epigraph", "text-author", "date",   "title",      "section",   "table",
                                            "tr",       "td",          "th",     "annotation", "empty-line"};

bool IsBlock(xml::Node node) {
  return node.IsElement() && std::ranges::find(kBlockNames, node.LocalName()) != std::end(kBlockNames);
}

bool IsVerse(xml::Node node) { return node.LocalName() == "v"; }

// What a childless child of a note section shows: its own text, or nothing
// for an element.
std::string OwnText(xml::Node node) {
  if (node.IsElement()) return {};
  return node.Value().value_or("");
}

void AppendNoteBodyStyle(xml::Node target, std::string_view text) {
  xml::Node placeholder = target.AppendElement("style");
  placeholder.SetAttribute("name", kNoteBodyStyleName);
  placeholder.SetValue(text);
}

void CopyInline(xml::Node container, xml::Node target);

// A block gives its content in its place; an empty one gives nothing, except
// an empty-line, which keeps its stand-in.
void CopyBlock(xml::Node block, xml::Node target) {
  if (block.HasChildNodes()) {
    CopyInline(block, target);
  } else if (block.LocalName() == "empty-line") {
    AppendNoteBodyStyle(target, "");
  }
}

// Appends the content of container to target as inline content: blocks give
// their content, parted from a block just before them; everything else is
// copied whole.
void CopyInline(xml::Node container, xml::Node target) {
  for (xml::Node node = container.FirstChild(); node; node = node.NextSibling()) {
    if (!IsBlock(node)) {
      target.AppendChild(node.DeepCopy());
      continue;
    }
    xml::Node previous = node.PreviousSibling();
    if (previous && IsBlock(previous)) target.AppendText(IsVerse(previous) && IsVerse(node) ? " / " : " ");
    CopyBlock(node, target);
  }
}

}  // namespace

void CopyNoteBody(xml::Node section, xml::Node target) {
  for (xml::Node child = section.FirstChild(); child; child = child.NextSibling()) {
    if (child.HasName("title")) continue;
    if (child.HasChildNodes()) {
      CopyInline(child, target);
    } else {
      AppendNoteBodyStyle(target, OwnText(child));
    }
  }
}

}  // namespace inkweave::notes
