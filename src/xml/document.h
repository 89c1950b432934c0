// The XML document layer: a document that loads and saves whole files (libxml2
// reads and checks the text, the tree is the layer's own), and light node
// handles with the operations the book pipeline and the note passes use. One
// document is used by one thread at a time; documents on several threads at
// once do not disturb each other.
//
// Strings are UTF-8. Names are qualified names as the file spells them,
// prefix included. Values are optional texts: an absent attribute and an
// empty text both read as no value.
//
// Walks go by navigation (FirstChild, LastChild, NextSibling,
// PreviousSibling), each step O(1). The index operations (ChildAt, IndexOf)
// cost O(index) and are there for callers that need a position once, not for
// walks. Operations on an empty handle, and changes a node cannot take, raise
// XmlNodeError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sys/file_handle.h"

namespace inkweave::xml {

class Document;
class NewNode;

namespace detail {
class Tree;
struct Handles;
using Index = std::uint32_t;
// How a loaded document is written back: the form it was read in.
struct SaveForm {
  bool Declaration = false;              // write an XML declaration
  std::string Version = "1.0";           // the version it names
  int Standalone = -1;                   // 1: "yes", 0: "no", -1: not said
  std::string DeclaredEncoding;          // the encoding it names; empty: none named
  std::string OutputEncoding = "UTF-8";  // the encoding of the bytes
  std::string ByteOrderMark;             // bytes written first
};
}  // namespace detail

// Which elements keep a text of blanks only (spaces, tabs, line ends) as
// their child when a document is loaded: given the element's local name,
// true keeps it. Such texts elsewhere are layout and are dropped. A document
// without a rule keeps every one.
using BlankTextRule = bool (*)(std::string_view parentLocalName);

enum class NodeKind { Element, Text, CData, Comment, ProcessingInstruction, EntityReference, Other };

// A handle to a node of a document. Cheap to copy; does not own the node.
// Two handles are equal when they name the same node. A node keeps its
// identity while it stays in its document, until the next load. Handles
// come only from documents and other handles; builds without NDEBUG raise
// XmlNodeError for a handle whose node was removed since.
class Node {
 public:
  Node() = default;

  explicit operator bool() const { return index_ != 0; }
  friend bool operator==(const Node& a, const Node& b) {
    return a.index_ == b.index_ && (a.index_ == 0 || a.document_ == b.document_);
  }

  Document* OwnerDocument() const { return document_; }

  NodeKind Kind() const;
  bool IsElement() const { return Kind() == NodeKind::Element; }

  // "prefix:local" or "local" for an element; "#text", "#cdata-section" and
  // "#comment" for those nodes; the target of a processing instruction; the
  // name of an entity reference.
  std::string QualifiedName() const;
  // QualifiedName() == name, without building a string.
  bool HasName(std::string_view name) const;
  std::string_view LocalName() const;
  // The namespace URI of an element; empty when it has none.
  std::string NamespaceUri() const;

  // Navigation, O(1). A missing node is an empty handle. The root element's
  // parent is the document node (kind Other, name "#document"); an entity
  // reference shows no children.
  Node Parent() const;
  Node FirstChild() const;
  Node LastChild() const;
  Node NextSibling() const;
  Node PreviousSibling() const;
  bool HasChildNodes() const;

  // Index access, O(n).
  std::size_t ChildCount() const;
  Node ChildAt(std::size_t index) const;
  std::optional<std::size_t> IndexOf(Node child) const;
  // The first child element with that qualified name, or an empty handle.
  Node FirstChildNamed(std::string_view name) const;

  // Attributes. The attribute list holds the element's namespace
  // declarations first ("xmlns", "xmlns:p", value: the URI), then its
  // attributes, each in document order.
  bool HasAttribute(std::string_view name) const;
  std::optional<std::string> AttributeValue(std::string_view name) const;
  // Creates or replaces an attribute without prefix and namespace.
  void SetAttribute(std::string_view name, std::string_view value);
  std::size_t AttributeCount() const;
  // Visits the attribute list in order until the visitor returns true.
  void VisitAttributes(const std::function<bool(std::string_view name, std::string_view value)>& visitor) const;
  // Deletes every namespace declaration of this element ("xmlns",
  // "xmlns:p"). The element and its content keep the namespaces they have:
  // their names are bound to an equal declaration in scope above them where
  // there is one; a declaration that nothing in scope replaces but that a
  // name still needs stays, so the document always saves as well-formed XML.
  void RemoveNamespaceDeclarations();

  // True for an element whose only child is one text node (not CDATA).
  bool IsTextElement() const;
  // Element: the text of its single text or CDATA child; no value when it has
  // no child; XmlNodeError "Element does not contain a single text node" for
  // any other content. Text, CDATA, comment: its own text.
  std::optional<std::string> Value() const;
  // Element: replaces the text of its single text child, or gives a childless
  // element one text child (an empty text leaves it without children); same
  // error as Value() for other content. Text: replaces its text.
  void SetValue(std::string_view text);

  // Changes. Each of them sets the document's changed state when it alters
  // the document's tree (work on an unplaced node does not). Placing never
  // merges text nodes or adds formatting. InsertAfter, ReplaceWith and
  // ReplaceWithRootOf need a parent element; a placed element's names are
  // bound to the declarations in scope at its place, and the declarations it
  // carries that repeat one in scope are dropped. Placed or moved, an element
  // without a namespace that comes under a default namespace gets xmlns="",
  // so that it stays without one when saved.
  // Appends an unplaced node as the last child and returns it, placed.
  Node AppendChild(NewNode node);
  // Inserts an unplaced node as the next sibling of this node.
  Node InsertAfter(NewNode node);
  // Inserts an unplaced node as the previous sibling of this node.
  Node InsertBefore(NewNode node);
  // Puts an unplaced node in this node's place; this node leaves the
  // document and is freed with its content (its handles become invalid).
  Node ReplaceWith(NewNode node);
  // Moves the root element of another document, with all its content, into
  // this node's place; this node is freed as by ReplaceWith. The moved element
  // keeps its names, namespaces and namespace declarations; the other
  // document is left without a root. An element that refers to an entity this
  // document does not declare is not moved (XmlNodeError).
  Node ReplaceWithRootOf(Document& other);
  // Takes this node and its content out of the document and frees it.
  void Remove();
  // Appends a new child element with that local name, in this element's
  // namespace and with its prefix.
  Node AppendElement(std::string_view localName);
  // Appends a new text node as the last child of this element; it stays a
  // node of its own beside a text before it.
  Node AppendText(std::string_view text);

  // An unplaced deep copy of this node, in the same document.
  NewNode DeepCopy() const;
  // This node serialized alone, without an XML declaration; an element's start
  // tag carries the namespace declarations its names need, and a node that
  // refers to entities comes after the document's type declaration, so that
  // the text parses by itself.
  std::string Markup() const;

 private:
  friend detail::Handles;
  Node(Document* document, detail::Index index, std::uint32_t stamp)
      : document_(document), index_(index), stamp_(stamp) {}
  // A handle to another node of this document.
  Node Handle(detail::Index index) const;
  detail::Tree& Tree() const;
  Node PlaceBeside(NewNode& fresh, bool before);

  Document* document_ = nullptr;
  detail::Index index_ = 0;
  std::uint32_t stamp_ = 0;  // the node's stamp when the handle was made (detail::Tree::Stamp)
};

// A walk over a node and everything below it, in the manner of a cmark
// iterator: every node is entered, then its children are walked, then it is
// left (a node without children is left right after it is entered). Forward
// takes children first to last, Backward last to first. No recursion, so
// depth costs no stack.
//
//   for (NodeWalk walk(top); walk.Next();) {
//     if (walk.Entering()) ... else ...   // walk.Current()
//   }
//
// The tree may change as the walk goes. On entering a node, its children may
// change before the walk goes down into them. Where the walk goes after a
// node is settled when it is left: the node may then be replaced or removed,
// and nodes put beside it on the side already walked. A change that removes
// the node the walk goes on with must say where to go on (GoOnAfter).
class NodeWalk {
 public:
  enum class Direction { Forward, Backward };
  explicit NodeWalk(Node top, Direction direction = Direction::Forward) : top_(top), direction_(direction) {}

  // Moves to the next event; false once the top has been left.
  bool Next();

  Node Current() const { return node_; }
  // True on entering the node, false on leaving it.
  bool Entering() const { return entering_; }
  // On entering a node: its children are passed over; it is left next.
  void SkipChildren() { skip_ = true; }
  // The walk goes on as it would after leaving node, a node below the top:
  // with the node beside it on the side still to walk, or by leaving its
  // parent. Called before node is removed.
  void GoOnAfter(Node node);

 private:
  void Give(Node node, bool entering);

  Node top_;
  Direction direction_;
  Node node_;
  bool entering_ = true;
  bool started_ = false;
  bool finished_ = false;
  bool skip_ = false;
  Node pending_;  // the node of the next event, when settled already
  bool pendingEntering_ = true;
};

// Calls handle(child) for every child of parent, from the last to the first:
// a backward NodeWalk that passes over what lies below the children and
// hands each child on as it leaves it. handle may therefore replace or remove
// the child it is given, and put nodes after it.
template <typename Handler>
void ForEachChildFromLast(Node parent, Handler handle) {
  for (NodeWalk walk(parent, NodeWalk::Direction::Backward); walk.Next();) {
    if (walk.Current() == parent) continue;
    if (walk.Entering()) {
      walk.SkipChildren();
    } else {
      handle(walk.Current());
    }
  }
}

// An unplaced node that the caller holds until it is placed with AppendChild,
// InsertAfter or ReplaceWith. One that is never placed stays out of the tree
// and goes with the document's next load; this object must not outlive that.
// Children may be appended to it before it is placed.
class NewNode {
 public:
  NewNode() = default;
  NewNode(NewNode&& other) noexcept : node_(other.Release()) {}
  // The node held before stays unplaced.
  NewNode& operator=(NewNode&& other) noexcept {
    if (this != &other) node_ = other.Release();
    return *this;
  }
  NewNode(const NewNode&) = delete;
  NewNode& operator=(const NewNode&) = delete;
  ~NewNode() = default;

  Node Get() const { return node_; }
  // Gives up the node: the caller has placed it.
  Node Release() {
    Node node = node_;
    node_ = Node();
    return node;
  }

 private:
  friend detail::Handles;
  explicit NewNode(Node node) : node_(node) {}

  Node node_;
};

class Document {
 public:
  explicit Document(BlankTextRule keepsBlankText = nullptr);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Loads a whole file. The byte-order mark or the XML declaration names the
  // encoding, else UTF-8. No validation, no network, no external DTD or
  // entity is read. Whitespace-only text nodes are dropped, except inside the
  // elements that the document's BlankTextRule keeps them in. A file that
  // cannot be read raises IoError with the system's text; a text that is
  // not well-formed raises XmlParseError with the parser's reason, "\n",
  // "Line: " and the line number, "\n", and the first 40 characters of the
  // faulty line. The changed state is cleared; the previous content is gone.
  void LoadFromFile(const std::string& path);
  // The same for bytes that are read like a file.
  void LoadFromBytes(std::string_view bytes);
  // The same, with the encoding given by the caller (for example
  // "windows-1251") in place of what the bytes declare.
  void LoadFromBytes(std::string_view bytes, const char* encoding);
  // A load that fails leaves the document empty, as ReleaseMemory does.

  // Empties the document, as before its first load, and gives back what a
  // large document took, keeping about 1 MiB of room for the next one so
  // that small documents do not allocate it again. Every load does it
  // first; a document kept for reuse (a worker's) is given it when done with
  // a book, so that it does not hold that book's memory while idle.
  void ReleaseMemory() noexcept;

  // Writes the whole document with the XML declaration it was loaded with, in
  // the encoding that declaration names (UTF-8 when it had none); a character
  // that encoding cannot hold is written as a character reference. The file
  // is written under a new name in the target folder and then renamed over
  // the target, so a failed write leaves an existing file whole and no
  // temporary file behind; a replaced file keeps its permission bits.
  // Failure raises IoError; an encoding other than UTF-16 that does not
  // write ASCII characters as themselves (UTF-7), which no reader could
  // recognise, raises XmlNodeError before anything is written, and so does
  // an empty document (none loaded). Clears the changed state.
  void SaveToFile(const std::string& path);
  // The bytes SaveToFile would write. Leaves the changed state as it is.
  // Room for expectedSize bytes is taken at once: a large book then grows in
  // place instead of being moved each time its buffer doubles (room not
  // written to costs address space only).
  std::string SaveToBytes(std::size_t expectedSize = 0) const;
  // Writes the bytes SaveToFile would write into the open file, at its
  // current position; the failure of a write, if one fails.
  sys::Status SaveToOpenFile(sys::File& file) const;

  // The document element, or an empty handle (always for an empty document).
  Node Root();
  // An unplaced element with that local name, without a prefix, in the
  // namespace with that URI.
  NewNode CreateElement(std::string_view localName, std::string_view namespaceUri);

  // The bytes the document holds now: its records, in whole pages, its
  // texts and its name tables, as allocated (room not yet touched included).
  // Cheap: no walk. An empty document holds about 1 MiB, kept for the next
  // load.
  std::size_t HeldBytes() const;

  // Set by any change made through nodes; cleared by loading and saving.
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }

 private:
  friend detail::Handles;
  // Runs a load into the emptied document; a failure empties it again.
  template <typename Loading>
  void Reload(const Loading& loading);
  void LoadFile(const std::string& path);
  void Load(std::string_view bytes, const char* encoding);
  void Adopt(detail::SaveForm form);
  // Empties the document; allocates nothing.
  void Free() noexcept;
  // Raises XmlNodeError for an empty document.
  void RequireLoaded() const;

  std::unique_ptr<detail::Tree> tree_;
  bool loaded_ = false;
  bool modified_ = false;
  BlankTextRule keepsBlankText_;
  detail::SaveForm saveForm_;
};

}  // namespace inkweave::xml
