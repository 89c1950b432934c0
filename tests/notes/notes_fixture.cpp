/*
 * Builds a small book as text, loads it, finds its bodies and runs the note passes over the main
 * one. Embed and Remove both hand the main body's children to the pass one at a time, from last to
 * first. Embed fills the index afresh before it starts, because the embedding looks notes up
 * there. Describe and DescribeChildren call each other to turn a subtree into one comparable
 * string.
 */
#include "notes_fixture.h"

namespace inkweave::notes::test {

std::string BookText(std::string_view mainBody, std::string_view notes, std::string_view comments) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook xmlns=\"";
  text += kBookNamespace;
  text += "\" xmlns:l=\"";
  text += kXlinkNamespace;
  text += "\"><description><title-info><book-title>Test</book-title></title-info></description><body>";
  text += mainBody;
  text += "</body>";
  // Without this body Notes stays null, and Embed then skips indexing it.
  if (!notes.empty()) text += "<body name=\"notes\">" + std::string(notes) + "</body>";
  if (!comments.empty()) text += "<body name=\"comments\">" + std::string(comments) + "</body>";
  text += "</FictionBook>";
  return text;
}

LoadedBook::LoadedBook(const std::string& text) {
  Doc.LoadFromBytes(text);
  for (xml::Node child = Doc.Root().FirstChild(); child; child = child.NextSibling()) {
    if (!child.HasName("body")) continue;
    std::string name = child.AttributeValue("name").value_or("");
    // The first body is the main one whatever its name, so this test comes before the name is
    // looked at. Of several later bodies with the same name, the last is kept.
    if (!MainBody) {
      MainBody = child;
    } else if (name == "notes") {
      Notes = child;
    } else if (name == "comments") {
      Comments = child;
    }
  }
}

void LoadedBook::Embed(int mode, bool italic) {
  // Lets a test embed more than once in the same book without entries left from the run before.
  Index.Clear();
  if (Notes) IndexNotes(Notes, Index);
  if (Comments) IndexNotes(Comments, Index);
  // The mode is dereferenced unchecked, so callers pass only a number that names a mode; Remove
  // also accepts others.
  EmbedContext context{Index, *ModeNumbered(mode), italic, kBookNamespace, Budget};
  for (xml::Node child = MainBody.LastChild(); child;) {
    // Read before the pass runs, since a reference that is itself a child of the body can be
    // replaced by a holder and a marker.
    xml::Node previous = child.PreviousSibling();
    EmbedNotes(child, 0, context);
    child = previous;
  }
}

void LoadedBook::Remove(int mode) {
  // As a run does: a number that names no mode leaves the book as it is.
  const Mode* given = ModeNumbered(mode);
  if (given == nullptr) return;
  for (xml::Node child = MainBody.LastChild(); child;) {
    xml::Node previous = child.PreviousSibling();
    RemoveEmbeddedNotes(child, *given, FragmentDoc);
    child = previous;
  }
}

std::string Describe(xml::Node node) {
  switch (node.Kind()) {
    case xml::NodeKind::Text: return "\"" + node.Value().value_or("") + "\"";
    case xml::NodeKind::Comment: return "<!--" + node.Value().value_or("") + "-->";
    case xml::NodeKind::Element: break;
    default: return "?" + node.QualifiedName();
  }
  std::string text = node.QualifiedName();
  if (node.NamespaceUri() != kBookNamespace) text += "{" + node.NamespaceUri() + "}";
  std::string attributes;
  node.VisitAttributes([&attributes](std::string_view name, std::string_view value) {
    if (!attributes.empty()) attributes += ' ';
    attributes += std::string(name) + "=" + std::string(value);
    // False lets the visit go on to the next attribute.
    return false;
  });
  if (!attributes.empty()) text += "[" + attributes + "]";
  if (node.HasChildNodes()) text += "(" + DescribeChildren(node) + ")";
  return text;
}

std::string DescribeChildren(xml::Node node) {
  std::string text;
  for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
    if (!text.empty()) text += ' ';
    text += Describe(child);
  }
  return text;
}

}  // namespace inkweave::notes::test
