/*
 * Builds the two elements that embedding puts into a book and reads a stored reference back. On
 * the way in, a reference's markup becomes base64 in the holder's "name" attribute; on the way
 * out, ReadReferenceHolder decodes it and LoadStoredReference parses the bytes. StoreReference has
 * to run while the reference is still in the book, since its markup is taken from the node.
 */
#include "notes/markup.h"

#include <utility>

#include "core/text.h"
#include "notes/base64.h"
#include "notes/case_fold.h"
#include "notes/note_body.h"

namespace inkweave::notes {

namespace {

// The reference's visible text: its own text when it is a text element,
// else a blank and the text of each child that is a text element.
std::string GatherReferenceText(xml::Node reference) {
  if (reference.IsTextElement()) return reference.Value().value_or("");
  std::string text;
  for (xml::Node child = reference.FirstChild(); child; child = child.NextSibling()) {
    if (!child.IsTextElement()) continue;
    text += ' ';
    text += child.Value().value_or("");
  }
  return text;
}

void AppendBoldText(xml::Node parent, std::string_view text) { parent.AppendElement("strong").SetValue(text); }

}  // namespace

// The first trim brings the brackets to the ends, the second removes blanks that stood inside
// them: " [ 1 ]" becomes "1, ". A lone "[" is kept, as its last character is not "]".
std::string LeadIn(xml::Node reference) {
  const std::string gathered = GatherReferenceText(reference);
  std::string_view text = TrimBlanks(gathered);
  if (!text.empty() && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  text = TrimBlanks(text);
  if (text.empty()) return {};
  return std::string(text) + ", ";
}

std::string StoreReference(xml::Node reference) { return Base64Encode(reference.Markup()); }

xml::NewNode BuildNoteMarker(xml::Node section, std::string_view leadIn, bool italic, std::string_view bookNamespace) {
  xml::NewNode marker = section.OwnerDocument()->CreateElement("style", bookNamespace);
  xml::Node node = marker.Get();
  node.SetAttribute("name", kMarkerStyleName);
  AppendBoldText(node, " [" + std::string(leadIn));
  // The copy is appended to its target, so this call must stay between the two bold brackets.
  CopyNoteBody(section, italic ? node.AppendElement("emphasis") : node);
  AppendBoldText(node, "]");
  return marker;
}

xml::NewNode BuildReferenceHolder(xml::Document& document, std::string_view storedReference,
                                  std::string_view bookNamespace) {
  xml::NewNode holder = document.CreateElement("style", bookNamespace);
  holder.Get().SetAttribute("name", storedReference);
  holder.Get().SetValue("");
  return holder;
}

// Base64Encode writes whole groups of four characters, so a stored reference can never equal this
// five-character name.
bool IsNoteMarker(xml::Node node) { return node.HasName("style") && node.AttributeValue("name") == kMarkerStyleName; }

bool ReadReferenceHolder(xml::Node node, std::string& reference) {
  if (!node || !node.HasName("style") || !node.HasAttribute("name")) return false;
  reference = Base64Decode(node.AttributeValue("name").value_or(""));
  return true;
}

void LoadStoredReference(xml::Document& document, std::string_view bytes) {
  // The bytes are checked as a whole, so one invalid sequence sends all of them to the code page;
  // pure ASCII counts as UTF-8.
  if (IsValidUtf8(bytes)) {
    document.LoadFromBytes(bytes);
  } else {
    document.LoadFromBytes(bytes, "windows-1251");
  }
}

}  // namespace inkweave::notes
