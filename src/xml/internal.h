// Pieces of the XML document layer shared by its source files; not for use
// outside src/xml/.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"
#include "xml/document.h"
#include "xml/tree.h"

namespace inkweave::xml::detail {

// Makes and reads handles, and finds a document's tree: only the XML layer
// names a node by its record.
struct Handles {
  static Tree& TreeOf(const Document& document) { return *document.tree_; }
  static Node MakeNode(Document* document, Index index) {
    return {document, index, index == kNone ? 0 : TreeOf(*document).Stamp(index)};
  }
  static NewNode MakeNewNode(Document* document, Index index) { return NewNode(MakeNode(document, index)); }
  static Index IndexOf(const Node& node) { return node.index_; }
  static std::uint32_t StampOf(const Node& node) { return node.stamp_; }
};

// Sets up libxml2 for the process (once) and for the calling thread: its
// parser, silence for its default error printing, and an external entity
// loader that refuses everything.
void EnsureLibxml();

// Gives libxml2 converters for the 8-bit code sets books are written in,
// where it has no iconv to ask (code_set_converters.cpp). Called once, by
// EnsureLibxml.
void RegisterCodeSetConverters();

// What the first bytes of a text say about how it is written.
struct SourceForm {
  enum class Mark { None, Utf8, Utf16LE, Utf16BE };
  Mark ByteOrderMark = Mark::None;
  bool Utf16 = false;            // by its mark, or by "<?" written in 16-bit units
  bool BigEndian = false;        // for UTF-16
  bool Declaration = false;      // it opens with an XML declaration
  std::string DeclaredEncoding;  // the declaration's encoding, as spelled; empty when none
};
SourceForm ReadSourceForm(std::string_view bytes);

// The first characters (at most `count`) of the line with that number (from
// 1), converted to UTF-8 from the encoding the text is read in (the caller's,
// UTF-16 by its form, the declared one, else UTF-8); never a partial character.
std::string LineExcerpt(std::string_view bytes, int line, const SourceForm& form, const char* forced,
                        std::size_t count);

// The line after a text's declaration when the text is UTF-16 by its form
// but the declaration names an encoding of neither UTF family (and nothing
// else was named by the caller): the line the declaration ends on, one more
// when a line feed follows it. 0 for any other text.
int Utf16DeclaredOtherwise(std::string_view bytes, const SourceForm& form);

// Whether the text is read as UTF-8: no encoding named by the caller, not
// UTF-16 by its form, and UTF-8 or nothing declared.
bool ReadsAsUtf8(const SourceForm& form, const char* forced);

// What the parser says of the first bytes of a UTF-8 text that are not UTF-8
// or not allowed in XML: the four bytes from there, or the code point when the
// bytes are shaped as one that XML does not allow (a NUL, a surrogate,
// U+FFFE, beyond U+10FFFF). Nothing when every byte is in place. The line of
// those bytes is put in *line, when given. Fewer than four bytes from the
// end, a broken sequence reads as the end of the text, and the element left
// open gets kCutSequenceReason.
std::optional<std::string> InvalidUtf8Reason(std::string_view bytes, int* line = nullptr);
// What the parser says of the first bytes of an 8-bit text (the encoding it
// is read in named by the caller or the declaration) that the encoding cannot
// convert: the four bytes from there. Nothing when it converts whole, or when
// the text is not read as 8-bit.
std::optional<std::string> ConversionFailureReason(std::string_view bytes, const SourceForm& form, const char* forced);
inline constexpr char kCutSequenceReason[] = "internal error: detected an error in element content";

// The first `count` whole characters of a UTF-8 text; stops at a byte that
// does not start a valid sequence.
std::string Utf8Prefix(std::string_view text, std::size_t count);

// XML's white space: a space, a tab or a line end (CR, LF).
inline bool IsXmlWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A text of XML white space only: a blank text, which a load keeps or drops
// by the document's BlankTextRule.
bool IsBlankText(std::string_view text);

// Serializes the whole document through the sink. A failure the sink
// returns ends the writing, and is returned.
using ByteSink = std::function<sys::Status(const char* data, std::size_t size)>;
sys::Status WriteDocument(const Tree& tree, const SaveForm& form, const ByteSink& sink);

// A node and its content in UTF-8 without a declaration, as Node::Markup says.
std::string NodeMarkup(const Tree& tree, Index node);

// An unplaced deep copy of the node in the same tree, as Node::DeepCopy says.
Index CopySubtree(Tree& tree, Index node);
// The declarations that a copy of the subtree standing alone carries at its
// top after its own: for each prefix that a name in it uses and no element on
// the way down to that name declares, the declaration in scope at the
// original, in the order the names come.
std::vector<Index> DeclarationsForCopy(const Tree& tree, Index top);
// A copy of another tree's subtree, with its names and declarations as they
// are; unplaced.
Index CopyFromOtherTree(Tree& tree, const Tree& source, Index node);

// The name of the first entity reference in top or below it, attribute
// values included, that passes the test; empty when there is none.
using EntityReferenceTest = std::function<bool(std::string_view name)>;
std::string FindEntityReference(const Tree& tree, Index top, const EntityReferenceTest& test);

// An attribute's value with its references expanded.
std::string ExpandedValue(const Tree& tree, const AttributeRecord& attribute);

// After a subtree was placed: drops the declarations in it that repeat one
// in scope (same prefix, same URI) and binds the names that used them to
// that one; gives elements without a namespace under a default one xmlns="".
void ReconcilePlaced(Tree& tree, Index node);

// Gives every element of the subtree that has no namespace but stands where
// a default namespace is in scope a declaration xmlns="": the saved text
// would otherwise put it in that default namespace.
void UndeclareDefaultWhereNeeded(Tree& tree, Index top);

// Deletes an element's namespace declarations as Node::RemoveNamespaceDeclarations says.
void RemoveDeclarations(Tree& tree, Index element);

}  // namespace inkweave::xml::detail
