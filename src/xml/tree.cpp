// The document tree's storage and its links.
#include "xml/tree.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/exceptions.h"
#include "xml/walk.h"

namespace inkweave::xml::detail {

namespace {
constexpr std::size_t kLargeText = 4096;
// The size of an empty text, and nothing after it.
constexpr const char* kEmptySizedText = "";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlPrefix = "xml";
}  // namespace

// A page is due when the count fills the pages held: with 15 page bits and one page, count 32767
// gives 32767 >> 15 = 0 and nothing happens, while 32768 gives 1, the number of pages, and a
// second page is added. Calling it again before an Add changes nothing.
template <typename Record, unsigned kPageBits>
void RecordPages<Record, kPageBits>::Reserve() {
  // One more Add would wrap count_ to 0 and hand out records already in use.
  if (count_ == UINT32_MAX) throw std::bad_alloc();
  if ((count_ >> kPageBits) == pages_.size()) pages_.push_back(std::unique_ptr<Record[]>(new Record[kPageSize]));
}

template <typename Record, unsigned kPageBits>
Index RecordPages<Record, kPageBits>::Add() {
  Reserve();
  return count_++;
}

template <typename Record, unsigned kPageBits>
void RecordPages<Record, kPageBits>::Clear() {
  // Shrinking frees pages and allocates nothing. The test also keeps resize from growing an empty
  // vector, which would put a null page in it.
  if (pages_.size() > 1) pages_.resize(1);
  count_ = 0;
}

// The members are defined in this file, so a new record type or page size needs its own
// instantiation here to link elsewhere.
template class RecordPages<NodeRecord, 15>;
template class RecordPages<NodeType, 15>;
template class RecordPages<AttributeRecord, 13>;
template class RecordPages<std::uint32_t, 15>;

char* TextStore::Space(std::size_t size) {
  // A large text gets a block of its exact size and leaves cursor_ where it was, so the rest of
  // the shared block still serves small texts. blocks_.back() is therefore not necessarily the
  // block cursor_ points into.
  if (size >= kLargeText) {
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
    heldBytes_ += size;
    return blocks_.back().get();
  }
  // The rest of the old block is given up; it is smaller than the request, so under kLargeText
  // bytes.
  if (left_ < size) {
    blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
    heldBytes_ += kBlockSize;
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  char* space = cursor_;
  cursor_ += size;
  left_ -= size;
  return space;
}

// The copy has no terminator: whoever holds the pointer must hold the size as well.
const char* TextStore::Keep(std::string_view text) {
  char* kept = Space(text.size());
  std::memcpy(kept, text.data(), text.size());
  return kept;
}

namespace {

// Seven bits of the size go in a byte: 127 takes one byte, 128 takes two, and UINT32_MAX takes
// five, which is kSizeBytes.
std::size_t SizeBytes(std::size_t size) {
  std::size_t bytes = 1;
  while (size >= 0x80) {
    size >>= 7;
    ++bytes;
  }
  return bytes;
}

// Low bits go first, and the high bit marks that another byte follows: 300 is written as 0xAC
// 0x02. It writes exactly SizeBytes(size) bytes, so the two loops must change together.
void PutSize(char* at, std::size_t size) {
  while (size >= 0x80) {
    *at++ = static_cast<char>(0x80 | (size & 0x7F));
    size >>= 7;
  }
  *at = static_cast<char>(size);
}

}  // namespace

const char* TextStore::KeepSized(std::string_view text) {
  std::size_t prefix = SizeBytes(text.size());
  // Size and text come from one request because SizedText expects the text right behind the last
  // size byte.
  char* kept = Space(prefix + text.size());
  PutSize(kept, text.size());
  std::memcpy(kept + prefix, text.data(), text.size());
  return kept;
}

const char* TextStore::PutSizeBefore(char* text, std::size_t size) {
  // The size must end where the text begins, so its start depends on its length: for 300 it is
  // text - 2, and the first three of the five free bytes stay unused.
  char* sized = text - SizeBytes(size);
  PutSize(sized, size);
  return sized;
}

// Undoes PutSize: 0xAC adds 0x2C = 44, then 0x02 shifted by 7 adds 256, which makes 300. The view
// points into the stored bytes and is good only as long as they are.
std::string_view TextStore::SizedText(const char* sized) {
  std::size_t size = 0;
  unsigned shift = 0;
  const auto* at = reinterpret_cast<const unsigned char*>(sized);
  while ((*at & 0x80) != 0) {
    size |= static_cast<std::size_t>(*at++ & 0x7F) << shift;
    shift += 7;
  }
  size |= static_cast<std::size_t>(*at++) << shift;
  return {reinterpret_cast<const char*>(at), size};
}

void TextStore::Adopt(MallocBlock&& block, std::size_t bytes) {
  // Room is made while the block is still the caller's, so a failure here leaves it there and the
  // push_back below has nothing to allocate.
  if (adopted_.size() == adopted_.capacity()) adopted_.reserve(std::max<std::size_t>(16, 2 * adopted_.size()));
  adopted_.push_back(std::move(block));
  heldBytes_ += bytes;
}

void TextStore::Clear() {
  blocks_.clear();
  adopted_.clear();
  // The cursor pointed into a block just freed; with left_ at 0 the next small text starts a new
  // block.
  cursor_ = nullptr;
  left_ = 0;
  heldBytes_ = 0;
}

void EntityHolderFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

// What Clear keeps: the first pages and room for the names and pairs every
// tree starts with.
Tree::Tree() {
  // Clear is noexcept and adds the first records itself, so their pages must exist before it is
  // called.
  nodes_.Reserve();
  types_.Reserve();
#ifndef NDEBUG
  stamps_.Reserve();
#endif
  attributes_.Reserve();
  names_.reserve(kXmlName + 1);
  qualifiedNames_.reserve(1);
  Clear();
}

// The free lists must be emptied before NewNode runs, or the document could land in a forgotten
// record. lastStamp_ is not reset, so a new node does not repeat the stamps of the load before.
void Tree::Clear() noexcept {
  nodes_.Clear();
  types_.Clear();
#ifndef NDEBUG
  stamps_.Clear();
#endif
  attributes_.Clear();
  texts_.Clear();
  names_.clear();
  names_.emplace_back();
  names_.push_back(kXmlPrefix);  // kXmlName
  nameIndex_.clear();
  qualifiedNames_.clear();
  recentNames_.fill({});
  instructions_.clear();
  entities_.reset();
  freeNodes_ = kNone;
  freeAttributes_ = kNone;
  qualifiedNames_.push_back({kNone, kNone});  // what every recent pair starts as
  // Using up index 0 in each array makes the document node below index 1, kDocumentNode, and the
  // xml declaration index 1, kXmlDeclaration.
  nodes_.Add();                               // kNone
  types_.Add();
  types_[kNone] = NodeType::Document;
#ifndef NDEBUG
  stamps_.Add();
  stamps_[kNone] = 0;
#endif
  attributes_.Add();
  NewNode(NodeType::Document);
  AddXmlDeclaration();
}

// Capacities are counted, not sizes, because clearing a vector keeps its room.
std::size_t Tree::SpareBytes() const {
  return names_.capacity() * sizeof(std::string_view) + nameIndex_.bucket_count() * sizeof(void*) +
         qualifiedNames_.capacity() * sizeof(QualifiedName) + instructions_.capacity() * sizeof(Instruction);
}

std::size_t Tree::HeldBytes() const {
  std::size_t held = nodes_.HeldBytes() + types_.HeldBytes() + attributes_.HeldBytes() + texts_.HeldBytes();
#ifndef NDEBUG
  held += stamps_.HeldBytes();
#endif
  return held + SpareBytes();
}

// Made in place from constants: nothing to intern or keep.
void Tree::AddXmlDeclaration() {
  Index index = attributes_.Add();
  attributes_[index] = {kNone, kXmlName, kNone,
                        static_cast<std::uint32_t>(kXmlNamespace.size()) | AttributeRecord::kDeclaration,
                        kXmlNamespace.data()};
}

// A record of each array is made room for before any is added, so that
// the arrays stay the same length whatever fails.
Index Tree::NewNode(NodeType type) {
  // A record taken back already has its place in the parallel arrays, so only a fresh index needs
  // room made.
  Index index = freeNodes_;
  if (index != kNone) {
    freeNodes_ = nodes_[index].Previous;
  } else {
    nodes_.Reserve();
    types_.Reserve();
#ifndef NDEBUG
    stamps_.Reserve();
#endif
    index = nodes_.Add();
    types_.Add();
#ifndef NDEBUG
    stamps_.Add();
#endif
  }
#ifndef NDEBUG
  // Zero is skipped when the counter wraps, since it marks a freed node.
  if (++lastStamp_ == 0) ++lastStamp_;
  stamps_[index] = lastStamp_;
#endif
  NodeRecord& node = nodes_[index];
  // A reused record still holds its free list link in Previous.
  node.Parent = node.FirstChild = node.Next = node.Previous = kNone;
  if (type == NodeType::Text || type == NodeType::CData || type == NodeType::Comment) {
    node.Text = kEmptySizedText;
  } else {
    // Element and Named are both two Index fields, so this also leaves Named.Name and Named.Data
    // at kNone.
    node.Element = {kNone, kNone};
  }
  types_[index] = type;
  return index;
}

Index Tree::NewText(NodeType type, std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  // The text is copied before a record is taken, so a failed copy leaves no stray node.
  const char* kept = texts_.KeepSized(text);
  Index index = NewNode(type);
  nodes_[index].Text = kept;
  return index;
}

Index Tree::NewAdoptedText(NodeType type, MallocBlock&& block, std::size_t size) {
  if (size > UINT32_MAX) throw std::bad_alloc();
  // Worked out before the move, which leaves block empty.
  char* text = block.get() + TextStore::kSizeBytes;
  texts_.Adopt(std::move(block), TextStore::kSizeBytes + size);
  Index index = NewNode(type);
  nodes_[index].Text = TextStore::PutSizeBefore(text, size);
  return index;
}

Index Tree::NewElement(Index qualifiedName) {
  Index index = NewNode(NodeType::Element);
  nodes_[index].Element.Name = qualifiedName;
  return index;
}

Index Tree::NewNamed(NodeType type, Index name) {
  Index index = NewNode(type);
  nodes_[index].Named.Name = name;
  return index;
}

Index Tree::NewInstruction(Index target, std::string_view data, bool hasData) {
  instructions_.push_back({std::string_view(Keep(data), data.size()), hasData});
  Index index = NewNamed(NodeType::ProcessingInstruction, target);
  // Entries stay in the table until Clear, so this position remains valid for the life of the
  // node.
  nodes_[index].Named.Data = static_cast<Index>(instructions_.size() - 1);
  return index;
}

Index Tree::NewAttribute(Index name, Index ns, std::string_view value, std::uint32_t flags) {
  // The top two bits of SizeAndFlags are flags, which leaves 30 for the size: at most 1073741823
  // bytes.
  if (value.size() > AttributeRecord::kSizeMask) throw std::bad_alloc();
  // A document declares few namespaces, many times over: each URI is kept once.
  bool shared = (flags & AttributeRecord::kDeclaration) != 0 && !value.empty();
  const char* kept = shared ? Name(Intern(value)).data() : Keep(value);
  Index index = freeAttributes_;
  if (index != kNone) {
    freeAttributes_ = attributes_[index].Next;
  } else {
    index = attributes_.Add();
  }
  attributes_[index] = {kNone, name, ns, static_cast<std::uint32_t>(value.size()) | flags, kept};
  return index;
}

Index Tree::Intern(std::string_view name) {
  if (name.empty()) return kNone;
  // This name is not in nameIndex_, so without the test it would be given a second index besides
  // kXmlName.
  if (name == kXmlPrefix) return kXmlName;
  if (auto found = nameIndex_.find(name); found != nameIndex_.end()) return found->second;
  // The map's key must view the kept copy, as the caller's text may be gone by the next lookup.
  std::string_view kept(Keep(name), name.size());
  names_.push_back(kept);
  auto index = static_cast<Index>(names_.size() - 1);
  nameIndex_.emplace(kept, index);
  return index;
}

// Two pairs can share a place: local name 2 with declaration 1 gives 63, and 10 with 9 gives 319 %
// 256 = 63. The later one replaces the earlier, whose entry in qualifiedNames_ stays, so elements
// already holding its index are not affected. If the earlier pair is asked for again it gets a new
// index.
Index Tree::Qualified(Index localName, Index ns) {
  RecentName& recent = recentNames_[(localName * 31 + ns) % recentNames_.size()];
  if (recent.Name.Local == localName && recent.Name.Ns == ns) return recent.Slot;
  qualifiedNames_.push_back({localName, ns});
  recent = {{localName, ns}, static_cast<Index>(qualifiedNames_.size() - 1)};
  return recent.Slot;
}

std::string_view Tree::Text(Index node) const {
  switch (types_[node]) {
    case NodeType::ProcessingInstruction: return instructions_[nodes_[node].Named.Data].Data;
    case NodeType::Text:
    case NodeType::CData:
    case NodeType::Comment: return TextStore::SizedText(nodes_[node].Text);
    default: return {};
  }
}

void Tree::SetText(Index node, std::string_view text) {
  NodeRecord& record = nodes_[node];
  if (types_[node] == NodeType::ProcessingInstruction) {
    // Setting text marks the instruction as having data, even when the text is empty.
    instructions_[record.Named.Data] = {{Keep(text), text.size()}, true};
    return;
  }
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  record.Text = texts_.KeepSized(text);
}

bool Tree::InstructionHasData(Index node) const { return instructions_[nodes_[node].Named.Data].HasData; }

Index Tree::LastChild(Index parent) const {
  Index first = nodes_[parent].FirstChild;
  return first == kNone ? kNone : nodes_[first].Previous;
}

// The child must be unlinked, as its old links are overwritten. With children A, B and new C,
// A.Previous leads to B, B.Next becomes C, and A.Previous becomes C. An only child is its own
// Previous.
void Tree::AppendChild(Index parent, Index child) {
  NodeRecord& added = nodes_[child];
  added.Parent = parent;
  added.Next = kNone;
  Index first = nodes_[parent].FirstChild;
  if (first == kNone) {
    nodes_[parent].FirstChild = child;
    added.Previous = child;
    return;
  }
  Index last = nodes_[first].Previous;
  nodes_[last].Next = child;
  added.Previous = last;
  nodes_[first].Previous = child;
}

void Tree::InsertAfter(Index reference, Index child) {
  // The last child has no sibling to insert before, and only AppendChild moves the first child's
  // Previous to the new last one.
  Index next = nodes_[reference].Next;
  if (next == kNone) {
    AppendChild(nodes_[reference].Parent, child);
    return;
  }
  InsertBefore(next, child);
}

void Tree::InsertBefore(Index reference, Index child) {
  NodeRecord& before = nodes_[reference];
  NodeRecord& added = nodes_[child];
  added.Parent = before.Parent;
  added.Next = reference;
  // When the reference is the first child, this is the last child, which is just what the new
  // first child must hold.
  added.Previous = before.Previous;
  NodeRecord& parent = nodes_[before.Parent];
  if (parent.FirstChild == reference) {
    parent.FirstChild = child;
  } else {
    nodes_[before.Previous].Next = child;
  }
  before.Previous = child;
}

// A node without a parent is left alone, so unlinking twice does no harm.
void Tree::Unlink(Index node) {
  NodeRecord& removed = nodes_[node];
  if (removed.Parent == kNone) return;
  NodeRecord& parent = nodes_[removed.Parent];
  if (parent.FirstChild == node) {
    parent.FirstChild = removed.Next;
    // The next child becomes the first and takes over the link to the last. If it is the only one
    // left, that link already leads to itself.
    if (removed.Next != kNone) nodes_[removed.Next].Previous = removed.Previous;
  } else {
    nodes_[removed.Previous].Next = removed.Next;
    if (removed.Next != kNone) {
      nodes_[removed.Next].Previous = removed.Previous;
    } else {
      // The last child goes, so the first child's Previous must move back to the one before it.
      nodes_[parent.FirstChild].Previous = removed.Previous;
    }
  }
  removed.Parent = removed.Next = kNone;
  removed.Previous = kNone;
}

// Free records are listed through `Previous`, which the walk does not
// follow: the subtree goes to the list as it is walked, without a list of
// its own, and is then cut loose from its links.
void Tree::Free(Index node) {
  // Marks where the free list stood, so that the second loop stops after the records added here.
  const Index before = freeNodes_;
  for (TreeWalk walk(*this, node); walk.Next();) {
    if (!walk.Entering()) continue;
    Index at = walk.Node();
    if (IsElement(at)) {
      for (Index attribute = FirstAttribute(at); attribute != kNone;) {
        // Read first, because FreeAttribute reuses Next for the free list.
        Index next = attributes_[attribute].Next;
        FreeAttribute(attribute);
        attribute = next;
      }
    }
    nodes_[at].Previous = freeNodes_;
    freeNodes_ = at;
#ifndef NDEBUG
    stamps_[at] = 0;
#endif
  }
  // These links can be cleared only now, since the walk needed them to find its way through the
  // subtree.
  for (Index at = freeNodes_; at != before; at = nodes_[at].Previous) {
    nodes_[at].Parent = nodes_[at].FirstChild = nodes_[at].Next = kNone;
  }
}

#ifndef NDEBUG
void Tree::CheckStamp(Index node, std::uint32_t stamp) const {
  // The bound is tested first: after a Clear the index may lie beyond the records in use.
  if (node >= nodes_.Count() || stamps_[node] != stamp) {
    throw XmlNodeError("The node was removed from its document");
  }
}
#endif

void Tree::FreeAttribute(Index attribute) {
  attributes_[attribute].Next = freeAttributes_;
  freeAttributes_ = attribute;
}

// Walks the whole list for each call; AttributeAppender avoids that when many records are added in
// a row.
void Tree::AppendAttribute(Index element, Index attribute) {
  Index& first = FirstAttribute(element);
  attributes_[attribute].Next = kNone;
  if (first == kNone) {
    first = attribute;
    return;
  }
  Index last = first;
  while (attributes_[last].Next != kNone) last = attributes_[last].Next;
  attributes_[last].Next = attribute;
}

void Tree::AppendDeclaration(Index element, Index declaration) {
  // Following the link rather than the record makes an empty list no special case. With
  // declarations d1 and attribute a1, a new d2 goes between them: d1, d2, a1.
  Index* link = &FirstAttribute(element);
  while (*link != kNone && attributes_[*link].IsDeclaration()) link = &attributes_[*link].Next;
  attributes_[declaration].Next = *link;
  *link = declaration;
}

Index Tree::FindInScope(Index element, Index prefix) const {
  if (prefix != kNone && Name(prefix) == "xml") return kXmlDeclaration;
  // Ends at the document node, which is no element, or at kNone above an unlinked subtree.
  for (Index at = element; at != kNone && IsElement(at); at = nodes_[at].Parent) {
    for (Index a = FirstAttribute(at); a != kNone && attributes_[a].IsDeclaration(); a = attributes_[a].Next) {
      // The nearest declaration wins even if its URI is empty, so the result can be a declaration
      // that binds the prefix to nothing.
      if (attributes_[a].Name == prefix) return a;
    }
    // An ancestor's own name counts as in scope, as it does for libxml2.
    Index bound = NamespaceOf(at);
    // The element's own binding is left out: only its declarations count for itself.
    if (at != element && bound != kNone && attributes_[bound].Name == prefix &&
        attributes_[bound].ValueData != nullptr) {
      return bound;
    }
  }
  return kNone;
}

// An unlinked subtree ends at its own root, which is not the document node; the document node
// itself counts as in the document.
bool Tree::InDocument(Index node) const {
  while (nodes_[node].Parent != kNone) node = nodes_[node].Parent;
  return node == kDocumentNode;
}

}  // namespace inkweave::xml::detail
