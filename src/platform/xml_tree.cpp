// The document tree's storage and its links.
#include "platform/xml_tree.h"

#include <libxml/tree.h>

#include <cstring>
#include <new>

namespace inkweave::xml::detail {

namespace {
// A text of this many bytes or more gets a block of its own; shorter ones share blocks. The shared
// block size must not fall below the longest short text, 4095 bytes, or Keep would write past a
// fresh block.
constexpr std::size_t kLargeText = 4096;
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
}  // namespace

// The index shifted right by kPageBits is its page: with 12 bits, record 4096 gives 1 and opens
// the second page. Pages never move, so references to records survive later calls. A new record's
// fields are not set here; the caller must fill them all.
template <typename Record, unsigned kPageBits>
Index RecordPages<Record, kPageBits>::Add() {
  if (count_ == UINT32_MAX) throw std::bad_alloc();
  if ((count_ >> kPageBits) == pages_.size()) pages_.push_back(std::unique_ptr<Record[]>(new Record[kPageSize]));
  return count_++;
}

// The first page stays for reuse with its old contents, and every earlier index becomes invalid.
template <typename Record, unsigned kPageBits>
void RecordPages<Record, kPageBits>::Clear() {
  if (pages_.size() > 1) pages_.resize(1);
  count_ = 0;
}

// The member templates are defined in this source file, so each record type and page size used
// elsewhere needs its instantiation here.
template class RecordPages<NodeRecord, 12>;
template class RecordPages<AttributeRecord, 10>;

// The copy has no terminating zero, so callers keep the length beside the pointer. A short text
// that does not fit leaves the rest of the current block unused, while a large one leaves cursor_
// where it was.
const char* TextStore::Keep(std::string_view text) {
  if (text.size() >= kLargeText) {
    auto block = std::make_unique<char[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
  }
  if (left_ < text.size()) {
    blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  char* kept = cursor_;
  std::memcpy(kept, text.data(), text.size());
  cursor_ += text.size();
  left_ -= text.size();
  return kept;
}

const char* TextStore::Adopt(char* block) {
  // Reserving first lets an allocation failure throw before ownership passes; emplace_back then
  // has room.
  adopted_.reserve(adopted_.size() + 1);
  adopted_.emplace_back(block);
  return block;
}

void TextStore::Clear() {
  blocks_.clear();
  adopted_.clear();
  // The cursor pointed into a freed block; zero bytes left makes the next non-empty short text
  // open a new one.
  cursor_ = nullptr;
  left_ = 0;
}

void EntityHolderFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

Tree::Tree() {
  names_.emplace_back();
  Clear();
}

// The order of creation fixes the indices: slot 0 of each table means none, so the document node
// and the xml declaration each get index 1. Names and index keys are views into texts_, so they
// must be emptied along with it.
void Tree::Clear() {
  nodes_.Clear();
  attributes_.Clear();
  texts_.Clear();
  names_.resize(1);
  nameIndex_.clear();
  instructions_.clear();
  entities_.reset();
  nodes_.Add();  // kNone
  attributes_.Add();
  NewNode(NodeType::Document);
  AddXmlDeclaration();
}

void Tree::AddXmlDeclaration() {
  NewAttribute(Intern("xml"), kNone, kXmlNamespace, AttributeRecord::kDeclaration);
}

// Every field is set because the page may be raw or hold a record from before Clear. The meaning
// of extra depends on the type: text length, instruction index or first attribute.
Index Tree::NewNode(NodeType type) {
  Index index = nodes_.Add();
  NodeRecord& node = nodes_[index];
  node.parent = node.firstChild = node.next = node.previous = kNone;
  node.text = nullptr;
  node.extra = 0;
  node.type = type;
  node.flags = 0;
  node.unused = 0;
  return index;
}

Index Tree::NewText(NodeType type, std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  // Copying before NewNode means a failed copy leaves no half-made node.
  const char* kept = Keep(text);
  Index index = NewNode(type);
  nodes_[index].text = kept;
  nodes_[index].extra = static_cast<std::uint32_t>(text.size());
  return index;
}

Index Tree::NewNamed(NodeType type, Index name) {
  Index index = NewNode(type);
  nodes_[index].named = {name, kNone};
  return index;
}

Index Tree::NewInstruction(Index target, std::string_view data, bool hasData) {
  // The node's own fields hold the target and an index, so the data goes to a side table; hasData
  // tells empty data from none.
  instructions_.push_back({std::string_view(Keep(data), data.size()), hasData});
  Index index = NewNamed(NodeType::ProcessingInstruction, target);
  nodes_[index].extra = static_cast<std::uint32_t>(instructions_.size() - 1);
  return index;
}

Index Tree::NewAttribute(Index name, Index ns, std::string_view value, std::uint32_t flags) {
  // Length and flags share one 32-bit word, so a longer value would spill into the flag bits.
  if (value.size() > AttributeRecord::kSizeMask) throw std::bad_alloc();
  // A document declares few namespaces, many times over: each URI is kept once.
  bool shared = (flags & AttributeRecord::kDeclaration) != 0 && !value.empty();
  const char* kept = shared ? Name(Intern(value)).data() : Keep(value);
  Index index = attributes_.Add();
  attributes_[index] = {kNone, name, ns, static_cast<std::uint32_t>(value.size()) | flags, kept};
  return index;
}

// Equal names get the same index, which lets callers compare names as numbers. The map key must
// view the kept copy, since the caller's text may not outlive the call.
Index Tree::Intern(std::string_view name) {
  if (name.empty()) return kNone;
  if (auto found = nameIndex_.find(name); found != nameIndex_.end()) return found->second;
  std::string_view kept(Keep(name), name.size());
  names_.push_back(kept);
  auto index = static_cast<Index>(names_.size() - 1);
  nameIndex_.emplace(kept, index);
  return index;
}

std::string_view Tree::Text(Index node) const {
  const NodeRecord& record = nodes_[node];
  if (record.type == NodeType::ProcessingInstruction) return instructions_[record.extra].data;
  if (record.type == NodeType::Text || record.type == NodeType::CData || record.type == NodeType::Comment) {
    return {record.text, record.extra};
  }
  return {};
}

// Only for nodes that hold text: on an element, extra is the head of the attribute list and would
// be lost. The old text stays in the store until Clear.
void Tree::SetText(Index node, std::string_view text) {
  NodeRecord& record = nodes_[node];
  if (record.type == NodeType::ProcessingInstruction) {
    instructions_[record.extra] = {{Keep(text), text.size()}, true};
    return;
  }
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  record.text = Keep(text);
  record.extra = static_cast<std::uint32_t>(text.size());
}

bool Tree::InstructionHasData(Index node) const { return instructions_[nodes_[node].extra].hasData; }

// The first child's previous link points to the last child, so no walk is needed.
Index Tree::LastChild(Index parent) const {
  Index first = nodes_[parent].firstChild;
  return first == kNone ? kNone : nodes_[first].previous;
}

// The child must be unlinked beforehand. Appending c to a, b sets b.next to c, c.previous to b and
// a.previous to c; a sole child is its own previous.
void Tree::AppendChild(Index parent, Index child) {
  NodeRecord& added = nodes_[child];
  added.parent = parent;
  added.next = kNone;
  Index first = nodes_[parent].firstChild;
  if (first == kNone) {
    nodes_[parent].firstChild = child;
    added.previous = child;
    return;
  }
  Index last = nodes_[first].previous;
  nodes_[last].next = child;
  added.previous = last;
  nodes_[first].previous = child;
}

void Tree::InsertAfter(Index reference, Index child) {
  Index next = nodes_[reference].next;
  if (next == kNone) {
    AppendChild(nodes_[reference].parent, child);
    return;
  }
  InsertBefore(next, child);
}

// The reference must have a parent. If it is the first child, its previous is the last child,
// which is just what the new first child has to carry.
void Tree::InsertBefore(Index reference, Index child) {
  NodeRecord& before = nodes_[reference];
  NodeRecord& added = nodes_[child];
  added.parent = before.parent;
  added.next = reference;
  added.previous = before.previous;
  NodeRecord& parent = nodes_[before.parent];
  if (parent.firstChild == reference) {
    parent.firstChild = child;
  } else {
    nodes_[before.previous].next = child;
  }
  before.previous = child;
}

// Whichever end is removed, the first child's link to the last is repaired: taking b from a, b
// leaves a.previous at a. The node keeps its own children and can be linked again.
void Tree::Unlink(Index node) {
  NodeRecord& removed = nodes_[node];
  if (removed.parent == kNone) return;
  NodeRecord& parent = nodes_[removed.parent];
  if (parent.firstChild == node) {
    parent.firstChild = removed.next;
    if (removed.next != kNone) nodes_[removed.next].previous = removed.previous;
  } else {
    nodes_[removed.previous].next = removed.next;
    if (removed.next != kNone) {
      nodes_[removed.next].previous = removed.previous;
    } else {
      nodes_[parent.firstChild].previous = removed.previous;
    }
  }
  removed.parent = removed.next = kNone;
  removed.previous = kNone;
}

void Tree::AppendAttribute(Index element, Index attribute) {
  NodeRecord& node = nodes_[element];
  attributes_[attribute].next = kNone;
  if (node.extra == kNone) {
    node.extra = attribute;
    return;
  }
  Index last = node.extra;
  while (attributes_[last].next != kNone) last = attributes_[last].next;
  attributes_[last].next = attribute;
}

// Declarations stay ahead of ordinary attributes, because FindInScope stops at the first attribute
// that is not one. Adding xmlns:b to xmlns:a, id gives xmlns:a, xmlns:b, id.
void Tree::AppendDeclaration(Index element, Index declaration) {
  NodeRecord& node = nodes_[element];
  Index* link = &node.extra;
  while (*link != kNone && attributes_[*link].IsDeclaration()) link = &attributes_[*link].next;
  attributes_[declaration].next = *link;
  *link = declaration;
}

// Searches from the element outwards, so the nearest declaration wins. A prefix of kNone asks for
// the default namespace, and a match is returned even when its URI is empty.
Index Tree::FindInScope(Index element, Index prefix) const {
  if (prefix != kNone && Name(prefix) == "xml") return kXmlDeclaration;
  for (Index at = element; at != kNone && nodes_[at].type == NodeType::Element; at = nodes_[at].parent) {
    for (Index a = nodes_[at].extra; a != kNone && attributes_[a].IsDeclaration(); a = attributes_[a].next) {
      if (attributes_[a].name == prefix) return a;
    }
    // An ancestor's own name counts as in scope, as it does for libxml2.
    Index bound = nodes_[at].named.ns;
    if (at != element && bound != kNone && attributes_[bound].name == prefix && attributes_[bound].value != nullptr) {
      return bound;
    }
  }
  return kNone;
}

// A detached subtree ends its climb at its own top instead of the document node.
bool Tree::InDocument(Index node) const {
  while (nodes_[node].parent != kNone) node = nodes_[node].parent;
  return node == kDocumentNode;
}

}  // namespace inkweave::xml::detail
