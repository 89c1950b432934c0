// Pieces of the XML document layer shared by its source files; not for use
// outside src/platform/xml_*.cpp.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/xml_document.h"

namespace inkweave::xml::detail {

// Sets up libxml2 once for the process: its parser, silence for its default
// error printing, and an external entity loader that refuses everything.
void EnsureLibxml();

// What the first bytes of a text say about how it is written.
struct SourceForm {
  enum class Mark { None, Utf8, Utf16LE, Utf16BE };
  Mark byteOrderMark = Mark::None;
  bool utf16 = false;            // by its mark, or by "<?" written in 16-bit units
  bool bigEndian = false;        // for UTF-16
  bool declaration = false;      // it opens with an XML declaration
  std::string declaredEncoding;  // the declaration's encoding, as spelled; empty when none
};
SourceForm ReadSourceForm(std::string_view bytes);

// The first characters (at most `count`) of the line with that number (from
// 1), converted to UTF-8 from the encoding the text is read in (the caller's,
// UTF-16 by its form, the declared one, else UTF-8); never a partial character.
std::string LineExcerpt(std::string_view bytes, int line, const SourceForm& form, const char* forced,
                        std::size_t count);

// The first `count` whole characters of a UTF-8 text; stops at a byte that
// does not start a valid sequence.
std::string Utf8Prefix(std::string_view text, std::size_t count);

// Drops the whitespace-only text nodes that do not matter (see xml_whitespace.cpp).
void DropBlankText(xmlDoc* doc);
// The same for the last child of an element whose text has just ended (the
// parser met a tag): it frees layout text while the document is read, so
// that it never piles up.
void DropFinishedBlankText(xmlNode* parent);

// Serializes the whole document through the sink. The sink returns 0, or an
// errno value that ends the writing; that value is returned (0 on success).
using ByteSink = std::function<int(const char* data, std::size_t size)>;
int WriteDocument(xmlDoc* doc, const SaveForm& form, const ByteSink& sink);

// The first entity reference in top or below it, attribute values included,
// that passes the test; nullptr when there is none.
using EntityReferenceTest = std::function<bool(const xmlNode* reference)>;
const xmlNode* FindEntityReference(const xmlNode* top, const EntityReferenceTest& test);

// A node and its content in UTF-8 without a declaration.
std::string NodeMarkup(xmlDoc* doc, xmlNode* node);

// Links an unlinked node into a tree; no text merging, no formatting.
void LinkLastChild(xmlNode* parent, xmlNode* child);
void LinkAfter(xmlNode* reference, xmlNode* child);
void LinkBefore(xmlNode* reference, xmlNode* child);

// After a subtree was placed: drops the declarations in it that repeat one
// in scope (same prefix, same URI) and binds the names that used them to
// that one. Costs the size of the subtree plus, per declaration, the depth.
void ReconcilePlaced(xmlNode* node);

// Gives every element of the subtree that has no namespace but stands where
// a default namespace is in scope a declaration xmlns="": the saved text
// would otherwise put it in that default namespace.
void UndeclareDefaultWhereNeeded(xmlNode* top);

// Deletes an element's namespace declarations as Node::RemoveNamespaceDeclarations says.
void RemoveDeclarations(xmlNode* element);

// True when the node hangs in its document's tree (not in an unplaced subtree).
bool InDocumentTree(const xmlNode* node);

}  // namespace inkweave::xml::detail
