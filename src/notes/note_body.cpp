#include "notes/note_body.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "notes/markup.h"

namespace inkweave::notes {

namespace {

// Local names of the FictionBook elements that may not stand inside a
// paragraph, and so not inside the marker either.
constexpr std::string_view kBlockNames[] = {"p",        "poem",        "stanza", "v",          "subtitle",  "cite",
                                            "epigraph", "text-author", "date",   "title",      "section",   "table",
                                            "tr",       "td",          "th",     "annotation", "empty-line"};

constexpr std::string_view kVerseSeparator = " / ";
constexpr std::string_view kBlockSeparator = " ";

bool IsBlock(xml::Node node) {
  return node.IsElement() && std::ranges::find(kBlockNames, node.LocalName()) != std::end(kBlockNames);
}

bool IsVerse(xml::Node node) { return node.LocalName() == "v"; }

// Comments and processing instructions are copied where they stand, but a
// reader shows nothing of them: they neither give content nor stand between
// two blocks.
bool ShowsNothing(xml::Node node) {
  const xml::NodeKind kind = node.Kind();
  return kind == xml::NodeKind::Comment || kind == xml::NodeKind::ProcessingInstruction;
}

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

// Writes a note section into a marker as inline content. Blocks give their
// content in their place; two blocks that give content are parted by one
// separator (" / " between two verse lines, a blank otherwise), written
// right before the later block's first content, unless text or an inline
// element stands between them. The separator is chosen where the two blocks
// are siblings: the stanzas of a poem are parted by a blank, their lines by
// " / ".
class NoteBodyWriter {
 public:
  explicit NoteBodyWriter(xml::Node target) : target_(target) {}

  // The section's title is left out; a child without child nodes gives a
  // "notesbody" style with its own text where it stands; every other child
  // is taken as a block, whatever its name, since only its content is
  // copied. Inside a block, a block gives its content in its place, an
  // empty empty-line its stand-in, and anything else is copied whole.
  void WriteSection(xml::Node section) {
    for (xml::NodeWalk walk(section); walk.Next();) {
      xml::Node node = walk.Current();
      if (node == section) continue;
      if (!walk.Entering()) {
        if (!open_.empty() && open_.back().Block == node) EndBlock();
        continue;
      }
      if (node.Parent() == section) {
        if (node.HasName("title")) {
          walk.SkipChildren();
        } else if (node.HasChildNodes()) {
          BeginBlock(node);
        } else {
          AppendNoteBodyStyle(target_, OwnText(node));
        }
      } else if (!IsBlock(node)) {
        WriteInline(node);
        walk.SkipChildren();
      } else if (node.HasChildNodes()) {
        BeginBlock(node);
      } else if (node.LocalName() == "empty-line") {
        // An empty empty-line keeps its stand-in; it gives no content, so
        // the blocks around it are still parted once.
        AppendNoteBodyStyle(target_, "");
      }
    }
  }

 private:
  // The block that gave content last, when nothing has stood after it yet.
  enum class Before { Nothing, Verse, OtherBlock };

  // A block being written, and the state it found.
  struct OpenBlock {
    xml::Node Block;
    Before BeforeIt;
    std::string_view Owed;
    std::size_t Given;
  };

  void BeginBlock(xml::Node block) {
    open_.push_back({block, before_, owed_, given_});
    if (before_ != Before::Nothing) {
      owed_ = before_ == Before::Verse && IsVerse(block) ? kVerseSeparator : kBlockSeparator;
      before_ = Before::Nothing;
    }
  }

  // A block that gives nothing leaves the state as it found it: the blocks
  // on either side of it are parted as if it were not there.
  void EndBlock() {
    const OpenBlock block = open_.back();
    open_.pop_back();
    if (given_ == block.Given) {
      before_ = block.BeforeIt;
      owed_ = block.Owed;
    } else {
      before_ = IsVerse(block.Block) ? Before::Verse : Before::OtherBlock;
    }
  }

  void WriteInline(xml::Node node) {
    if (!ShowsNothing(node)) {
      if (!owed_.empty()) target_.AppendText(owed_);
      owed_ = {};
      before_ = Before::Nothing;
      ++given_;
    }
    target_.AppendChild(node.DeepCopy());
  }

  xml::Node target_;
  Before before_ = Before::Nothing;
  std::string_view owed_;  // the separator due before the next content
  std::size_t given_ = 0;  // content nodes written so far
  std::vector<OpenBlock> open_;
};

}  // namespace

void CopyNoteBody(xml::Node section, xml::Node target) { NoteBodyWriter(target).WriteSection(section); }

}  // namespace inkweave::notes
