#include "notes/remove.h"

#include <string>

#include "notes/markup.h"

namespace inkweave::notes {

namespace {

// Puts the reference stored in holder back in the marker's place and deletes
// the holder. A marker without a holder before it, or with a holder that
// stores nothing, stays. After a restore the walk goes on before the holder.
void RestoreReference(xml::Node marker, xml::NodeWalk& walk, xml::Document& fragmentDoc) {
  xml::Node holder = marker.PreviousSibling();
  std::string reference;
  if (!ReadReferenceHolder(holder, reference) || reference.empty()) return;

  LoadStoredReference(fragmentDoc, reference);
  xml::Node restored = marker.ReplaceWithRootOf(fragmentDoc);
  restored.RemoveNamespaceDeclarations();
  walk.GoOnAfter(holder);
  holder.Remove();
}

// From the last node below top to the first, each handled when it is left,
// after everything inside it.
void RemoveMarkers(xml::Node top, const Mode& mode, xml::Document& fragmentDoc) {
  for (xml::NodeWalk walk(top, xml::NodeWalk::Direction::Backward); walk.Next();) {
    xml::Node node = walk.Current();
    if (walk.Entering() || node == top || !IsNoteMarker(node)) continue;
    if (mode.ReplacesReference) {
      RestoreReference(node, walk, fragmentDoc);
    } else {
      node.Remove();
    }
  }
}

}  // namespace

void RemoveEmbeddedNotes(xml::Node node, const Mode& mode, xml::Document& fragmentDoc) {
  RemoveMarkers(node, mode, fragmentDoc);
}

}  // namespace inkweave::notes
