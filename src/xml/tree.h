// The document tree behind the XML layer's handles: node, attribute and
// declaration records of a few dozen bytes in pages, texts and names in one
// store. Records that leave the tree for good are kept for reuse; texts are
// never freed one by one. All of it goes when the tree is cleared for the
// next load, but for the first page of each kind of record. Records are
// named by their index, which stays the same while the tree lives. Not for
// use outside src/xml/.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _xmlDoc;  // NOLINT(bugprone-reserved-identifier): libxml2's own name

namespace inkweave::xml::detail {

using Index = std::uint32_t;
constexpr Index kNone = 0;
// The document node of every tree.
constexpr Index kDocumentNode = 1;
// The declaration of the "xml" prefix, bound everywhere and never written.
constexpr Index kXmlDeclaration = 1;
// The name "xml", which every tree holds from the start.
constexpr Index kXmlName = 1;

enum class NodeType : std::uint8_t {
  Document,
  DocumentType,  // the place of the type declaration; its text lives in the entity holder
  Element,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  EntityReference,
};

// 24 bytes; the node's type is kept beside it (Tree::Type). Children form a
// list whose first member's `previous` is the last member, so both ends are
// one step away.
struct NodeRecord {
  Index Parent;
  Index FirstChild;
  Index Next;
  Index Previous;
  union {
    const char* Text;  // Text, CData, Comment: the text after its size (TextStore::KeepSized)
    struct {
      Index Name;        // its QualifiedName (Tree::Qualified)
      Index Attributes;  // the first attribute record, or kNone
    } Element;
    struct {
      Index Name;  // the target of an instruction; the name of a reference or type declaration
      Index Data;  // ProcessingInstruction: its data in the instruction table
    } Named;
  };
};
static_assert(sizeof(NodeRecord) == 24);

// An element's name: its local name and the declaration its prefix is bound
// to (kNone for none). Pairs are shared where a recent one is the same, and
// otherwise never compared by their index.
struct QualifiedName {
  Index Local;
  Index Ns;
};

// An element's attribute list holds its namespace declarations first, then
// its attributes; a declaration is an attribute record with kDeclaration set,
// whose name is the prefix it declares (kNone: the default namespace) and
// whose value is the URI. Names are bound to the declaration's record.
struct AttributeRecord {
  static constexpr std::uint32_t kDeclaration = 1u << 31;
  // The value holds references: "&name;" for an entity, "&#38;" for "&".
  static constexpr std::uint32_t kReferences = 1u << 30;
  static constexpr std::uint32_t kSizeMask = kReferences - 1;

  Index Next;
  Index Name;
  Index Ns;
  std::uint32_t SizeAndFlags;
  const char* ValueData;

  bool IsDeclaration() const { return (SizeAndFlags & kDeclaration) != 0; }
  bool HasReferences() const { return (SizeAndFlags & kReferences) != 0; }
  std::string_view Value() const { return {ValueData, SizeAndFlags & kSizeMask}; }
};
static_assert(sizeof(AttributeRecord) == 24);

// Records of one kind in pages that never move. A page is large enough for
// its allocation's overhead not to count, and only the part of it in use is
// ever touched.
template <typename Record, unsigned kPageBits>
class RecordPages {
 public:
  Record& operator[](Index index) { return pages_[index >> kPageBits][index & kMask]; }
  const Record& operator[](Index index) const { return pages_[index >> kPageBits][index & kMask]; }
  Index Count() const { return count_; }
  // Makes room for one more record, so that the next Add cannot fail.
  void Reserve();
  // A new record, its contents undefined.
  Index Add();
  // Forgets every record; the first page is kept for the next use, so that
  // adding records up to its size allocates nothing.
  void Clear();
  // The bytes of the pages held.
  std::size_t HeldBytes() const { return pages_.size() * sizeof(Record) * kPageSize; }

 private:
  static constexpr Index kPageSize = Index{1} << kPageBits;
  static constexpr Index kMask = kPageSize - 1;
  std::vector<std::unique_ptr<Record[]>> pages_;
  Index count_ = 0;
};

// A block from malloc.
struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};
using MallocBlock = std::unique_ptr<char, FreeBlock>;

// Copies of texts, kept until the store is cleared. A sized text is stored
// after its size (LEB128, one byte below 128) and named by where the size
// starts.
class TextStore {
 public:
  // The most bytes a size takes.
  static constexpr std::size_t kSizeBytes = 5;

  const char* Keep(std::string_view text);
  const char* KeepSized(std::string_view text);
  // Writes the size before a text that has kSizeBytes free before it;
  // returns where the size starts.
  static const char* PutSizeBefore(char* text, std::size_t size);
  static std::string_view SizedText(const char* sized);
  // Takes over a block of that many bytes from malloc, which holds a text;
  // on failure the block stays with the caller.
  void Adopt(MallocBlock&& block, std::size_t bytes);
  void Clear();
  // The bytes of the blocks held.
  std::size_t HeldBytes() const { return heldBytes_; }

 private:
  char* Space(std::size_t size);

  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<MallocBlock> adopted_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t heldBytes_ = 0;
};

// The libxml2 document that holds the type declaration and its entities.
struct EntityHolderFree {
  void operator()(_xmlDoc* doc) const;
};
using EntityHolder = std::unique_ptr<_xmlDoc, EntityHolderFree>;

class Tree {
 public:
  Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Back to a lone document node. Allocates nothing, so that it cannot fail
  // on the way out of a failed load.
  void Clear() noexcept;
  // The bytes a cleared tree keeps for the next use beyond its first pages:
  // the room its name tables and lists grew to.
  std::size_t SpareBytes() const;
  // The bytes of its records and texts.
  std::size_t HeldBytes() const;

  NodeRecord& Node(Index index) { return nodes_[index]; }
  const NodeRecord& Node(Index index) const { return nodes_[index]; }
  NodeType Type(Index index) const { return types_[index]; }
  bool IsElement(Index index) const { return types_[index] == NodeType::Element; }
  AttributeRecord& Attribute(Index index) { return attributes_[index]; }
  const AttributeRecord& Attribute(Index index) const { return attributes_[index]; }

  // New unlinked nodes, without attributes or children.
  Index NewNode(NodeType type);
  Index NewText(NodeType type, std::string_view text);
  // A Text or CData node for the text of that size that starts kSizeBytes
  // into a block from malloc; the tree takes the block over, or on failure
  // leaves it with the caller.
  Index NewAdoptedText(NodeType type, MallocBlock&& block, std::size_t size);
  Index NewElement(Index qualifiedName);
  Index NewNamed(NodeType type, Index name);
  Index NewInstruction(Index target, std::string_view data, bool hasData);
  // A new attribute record, unlinked.
  Index NewAttribute(Index name, Index ns, std::string_view value, std::uint32_t flags);

  // Names: one index per distinct name; kNone is "".
  Index Intern(std::string_view name);
  std::string_view Name(Index name) const { return names_[name]; }
  // The index of a pair of local name and declaration.
  Index Qualified(Index localName, Index ns);

  // An element's local name, and the declaration its name is bound to.
  Index LocalNameOf(Index element) const { return qualifiedNames_[nodes_[element].Element.Name].Local; }
  Index NamespaceOf(Index element) const { return qualifiedNames_[nodes_[element].Element.Name].Ns; }
  void Bind(Index element, Index ns) { nodes_[element].Element.Name = Qualified(LocalNameOf(element), ns); }
  // The first attribute record of an element.
  Index FirstAttribute(Index element) const { return nodes_[element].Element.Attributes; }
  Index& FirstAttribute(Index element) { return nodes_[element].Element.Attributes; }

  // The text of a Text, CData or Comment node, or the data of an instruction.
  std::string_view Text(Index node) const;
  void SetText(Index node, std::string_view text);
  bool InstructionHasData(Index node) const;
  const char* Keep(std::string_view text) { return text.empty() ? "" : texts_.Keep(text); }

  // Handles are stamped with their node's stamp, which builds without
  // NDEBUG check at every use: each node made gets a new stamp and a freed
  // one none, so a handle kept past its node's removal is told from a
  // handle to the next node in the same record, and from one to a node of
  // an earlier load. Release builds keep no stamps (0) and check nothing.
#ifdef NDEBUG
  static std::uint32_t Stamp(Index) { return 0; }
  static void CheckStamp(Index, std::uint32_t) {}
#else
  std::uint32_t Stamp(Index node) const { return stamps_[node]; }
  // Raises XmlNodeError when the handle's stamp is not the node's.
  void CheckStamp(Index node, std::uint32_t stamp) const;
#endif

  // Links. Children are linked unlinked nodes; Unlink leaves the node and
  // its content in the store, out of every list.
  Index LastChild(Index parent) const;
  void AppendChild(Index parent, Index child);
  void InsertAfter(Index reference, Index child);
  void InsertBefore(Index reference, Index child);
  void Unlink(Index node);
  // Takes back for reuse the records of an unlinked node and its content,
  // attributes included: nothing may refer to them any more.
  void Free(Index node);
  // Takes back for reuse a declaration that no list holds and no name is bound to.
  void FreeAttribute(Index attribute);

  // Attribute lists: appended at the end, or after the declarations.
  void AppendAttribute(Index element, Index attribute);
  void AppendDeclaration(Index element, Index declaration);

  // The prefix of the declaration a name is bound to ("" for none).
  std::string_view PrefixOf(Index ns) const { return ns == kNone ? std::string_view() : Name(Attribute(ns).Name); }
  std::string_view UriOf(Index ns) const { return ns == kNone ? std::string_view() : Attribute(ns).Value(); }

  // The declaration of the prefix (kNone: the default namespace) in scope at
  // the element: its own, else its ancestors'; kNone when there is none.
  Index FindInScope(Index element, Index prefix) const;

  // Whether the node hangs below the document node.
  bool InDocument(Index node) const;

  _xmlDoc* Entities() const { return entities_.get(); }
  void SetEntities(EntityHolder holder) { entities_ = std::move(holder); }

 private:
  static constexpr unsigned kNodePageBits = 15;
  void AddXmlDeclaration();

  RecordPages<NodeRecord, kNodePageBits> nodes_;
  RecordPages<NodeType, kNodePageBits> types_;
#ifndef NDEBUG
  RecordPages<std::uint32_t, kNodePageBits> stamps_;
  std::uint32_t lastStamp_ = 0;
#endif
  RecordPages<AttributeRecord, 13> attributes_;
  TextStore texts_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, Index> nameIndex_;
  std::vector<QualifiedName> qualifiedNames_;
  // The pairs made last, by a hash of the pair: most names come again and
  // again, while the many made for unplaced elements with declarations of
  // their own are seldom used twice and not worth a table entry each.
  struct RecentName {
    QualifiedName Name{kNone, kNone};
    Index Slot = kNone;
  };
  std::array<RecentName, 256> recentNames_{};
  struct Instruction {
    std::string_view Data;
    bool HasData;
  };
  std::vector<Instruction> instructions_;
  EntityHolder entities_;
  // Records taken back: nodes linked through `Previous`, attributes through
  // `Next`.
  Index freeNodes_ = kNone;
  Index freeAttributes_ = kNone;
};

// Appends records to an element's attribute list in order, each after the
// one appended before it, without walking the list for each.
class AttributeAppender {
 public:
  // Goes on after the element's last attribute record, if it has any.
  AttributeAppender(Tree& tree, Index element) : tree_(tree), element_(element) {
    for (Index at = tree.FirstAttribute(element); at != kNone; at = tree.Attribute(at).Next) last_ = at;
  }

  // An unlinked record (Tree::NewAttribute), which becomes the last.
  void Append(Index attribute) {
    if (last_ == kNone) {
      tree_.FirstAttribute(element_) = attribute;
    } else {
      tree_.Attribute(last_).Next = attribute;
    }
    last_ = attribute;
  }

 private:
  Tree& tree_;
  Index element_;
  Index last_ = kNone;
};

}  // namespace inkweave::xml::detail
