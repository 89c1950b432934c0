#include "notes/remove.h"

#include <string>

#include "notes/markup.h"

namespace inkweave::notes {

namespace {

// Puts the reference stored in holder back in the marker's place and deletes
// the holder. A marker without a holder before it, or with a holder that
// stores nothing, stays. Returns the node the walk goes on with: the one
// before the holder after a restore, else the one before the marker.
xml::Node RestoreReference(xml::Node marker, xml::Document& fragmentDoc) {
  xml::Node holder = marker.PreviousSibling();
  std::string reference;
  if (!ReadReferenceHolder(holder, reference) || reference.empty()) return holder;

  LoadStoredReference(fragmentDoc, reference);
  xml::Node restored = marker.ReplaceWithRootOf(fragmentDoc);
  restored.RemoveNamespaceDeclarations();
  xml::Node previous = holder.PreviousSibling();
  holder.Remove();
  return previous;
}

void RemoveMarkers(xml::Node node, const Mode& mode, xml::Document& fragmentDoc) {
  xml::Node child = node.LastChild();
  while (child) {
    RemoveMarkers(child, mode, fragmentDoc);
    if (!IsNoteMarker(child)) {
      child = child.PreviousSibling();
    } else if (!mode.ReplacesReference) {
      xml::Node previous = child.PreviousSibling();
      child.Remove();
      child = previous;
    } else {
      child = RestoreReference(child, fragmentDoc);
    }
  }
}

}  // namespace

void RemoveEmbeddedNotes(xml::Node node, const Mode& mode, xml::Document& fragmentDoc) {
  RemoveMarkers(node, mode, fragmentDoc);
}

}  // namespace inkweave::notes
