// One parse of a text into a tree: the state that libxml2's callbacks share
// (the tree being built, the guards, the first failure). Not for use outside
// src/xml/.
#pragma once

#include <libxml/parser.h>

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "xml/document.h"
#include "xml/tree.h"

namespace inkweave::xml::detail {

// Builds the tree from the parser's events: elements, texts (with the
// whitespace rule applied as each text ends), CDATA, comments, instructions,
// entity references and the place of the type declaration. Events of an
// entity's own content, which libxml2 parses once to check it, go to
// libxml2's handlers, which keep it with the entity's declaration.
class TreeBuilder {
 public:
  TreeBuilder(Tree& tree, BlankTextRule keepsBlankText) : tree_(tree), keepsBlankText_(keepsBlankText) {}
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  ~TreeBuilder() = default;

  void StartElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                    const xmlChar** namespaces, int attributeCount, int defaulted, const xmlChar** attributes);
  void EndElement();
  void Characters(const xmlChar* text, int size);
  void CData(const xmlChar* text, int size);
  void Comment(const xmlChar* text);
  void Instruction(const xmlChar* target, const xmlChar* data);
  void Reference(const xmlChar* name);
  void DocumentType(const xmlChar* name);
  // The text at hand is complete.
  void EndText();

 private:
  struct Scope {
    Index Element;
    std::size_t Declarations;  // the size of the declaration stack before it
    bool KeepsBlanks;
  };
  Index NameOf(const xmlChar* name);
  Index QualifiedOf(const xmlChar* localName, Index ns);
  Index Bound(const xmlChar* prefix);
  void Append(Index node);
  // Makes the text at hand one of that kind: a text of the other kind is
  // ended first.
  void Gather(NodeType kind, const xmlChar* text, int size);
  void AddAttributes(AttributeAppender& list, int count, const xmlChar** attributes);

  Tree& tree_;
  BlankTextRule keepsBlankText_;  // null: every blank text stays
  Index current_ = kDocumentNode;
  std::vector<Scope> scopes_;
  std::vector<std::pair<Index, Index>> declarations_;  // prefix name, declaration record
  std::unordered_map<const xmlChar*, Index> names_;    // libxml2's dictionary names
  struct CachedName {
    const xmlChar* Local = nullptr;
    Index Ns = kNone;
    Index Qualified = kNone;
  };
  std::array<CachedName, 64> qualifiedCache_{};
  // The text being read, from malloc: character data, or CDATA sections
  // that follow one another, which make one node (as libxml2 makes them).
  // kind_ is Document while there is none.
  MallocBlock text_;
  std::size_t textSize_ = 0;
  std::size_t textCapacity_ = 0;
  NodeType kind_ = NodeType::Document;
};

// The parse at hand, reached from every callback through the context.
struct ParseState {
  ParseState(Tree& tree, BlankTextRule keepsBlankText) : Builder(tree, keepsBlankText) {}

  xmlParserCtxt* Main = nullptr;
  TreeBuilder Builder;
  getEntitySAXFunc LookUp = nullptr;
  std::unordered_map<const xmlEntity*, unsigned long long> ExpandedSizes;
  unsigned long long Lookups = 0;
  unsigned long long ExpandedBytes = 0;
  unsigned long long MaxLookups = 0;
  unsigned long long MaxExpandedBytes = 0;
  // The elements open, the entities' content counted with the document's.
  int Depth = 0;
  bool Stopped = false;
  // The text has bytes that are not UTF-8 (or not allowed, or that its
  // encoding cannot convert); the reason is read from them, when they are on
  // the error's line if BytesOnErrorLine.
  bool InvalidBytes = false;
  bool BytesOnErrorLine = false;
  bool Failed = false;
  std::string Reason;
  int Line = 0;
  // A failure of our own code inside a callback, raised again once the
  // parser has returned.
  std::exception_ptr Exception;

  // Notes the first reason the text fails; where > 0 is its line.
  void Record(const char* message, int where) noexcept;
  // Fails the text and stops the parser.
  void Stop(xmlParserCtxt* ctxt, const char* message) noexcept;
  // Keeps the exception at hand and stops the parser.
  void Abort(xmlParserCtxt* ctxt) noexcept;
};

ParseState* StateOf(void* context) noexcept;

// Our handlers in the parser's table.
void InstallBuilder(xmlSAXHandler& sax);

}  // namespace inkweave::xml::detail
