#include "notes/embed.h"

#include <string>

#include "notes/markup.h"

namespace inkweave::notes {

namespace {

// Embeds the note that node refers to, if it is a reference.
void EmbedReference(xml::Node node, int depth, const EmbedContext& context) {
  if (!node.IsElement()) return;
  std::string link = FindLink(node);
  if (link.empty()) return;
  const IndexedNote note = context.Index.Find(link);
  if (!note) return;

  const bool holdsReference = context.NoteMode.ReplacesReference;
  std::string storedReference = holdsReference ? StoreReference(node) : std::string();
  if (holdsReference) context.Budget.SpendOnHolder(storedReference.size());
  std::string leadIn = context.NoteMode.LeadIn ? LeadIn(node) : std::string();
  context.Budget.SpendOnMarker(note, leadIn.size(), context.ItalicNotes);

  xml::Node marker =
      node.InsertAfter(BuildNoteMarker(note.Section, leadIn, context.ItalicNotes, context.BookNamespace));
  if (holdsReference) {
    node.ReplaceWith(BuildReferenceHolder(*node.OwnerDocument(), storedReference, context.BookNamespace));
  }
  // References inside the copied note are embedded once; those inside their
  // own notes stay as copied.
  if (depth < 1) EmbedNotes(marker, depth + 1, context);
}

}  // namespace

std::string FindLink(xml::Node node) {
  std::string link;
  node.VisitAttributes([&link](std::string_view name, std::string_view value) {
    if (name.find(":href") == std::string_view::npos) return false;
    link = value;
    return true;
  });
  return link;
}

void EmbedNotes(xml::Node node, int depth, const EmbedContext& context) {
  // From the last node to the first, each handled when it is left: handling
  // one may put a holder in its place and a marker after it, where the walk
  // has been already.
  for (xml::NodeWalk walk(node, xml::NodeWalk::Direction::Backward); walk.Next();) {
    if (!walk.Entering()) EmbedReference(walk.Current(), depth, context);
  }
}

}  // namespace inkweave::notes
