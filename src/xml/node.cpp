// Node handles: names, navigation, attributes, values and changes.
#include <libxml/entities.h>

#include "base/exceptions.h"
#include "xml/internal.h"

namespace inkweave::xml {

using detail::AttributeRecord;
using detail::Index;
using detail::kNone;
using detail::NodeRecord;
using detail::NodeType;
using detail::Tree;

namespace {

constexpr const char* kNotSingleText = "Element does not contain a single text node";

// The empty test comes first because the next steps dereference the owner document. The index is
// returned only after CheckStamp has seen it together with the stamp that the handle carries, so a
// method that starts from a handle takes its index from here.
Index Require(const Node& node) {
  if (!node) throw XmlNodeError("The node is empty");
  Index index = detail::Handles::IndexOf(node);
  detail::Handles::TreeOf(*node.OwnerDocument()).CheckStamp(index, detail::Handles::StampOf(node));
  return index;
}

Index RequireElement(const Node& node, const Tree& tree) {
  Index index = Require(node);
  if (!tree.IsElement(index)) throw XmlNodeError("The node is not an element");
  return index;
}

bool IsTextLike(NodeType type) {
  return type == NodeType::Text || type == NodeType::CData || type == NodeType::Comment ||
         type == NodeType::ProcessingInstruction;
}

// Empty text becomes nullopt, so AttributeValue gives the same answer for an attribute with an
// empty value and for a missing one. HasAttribute tells the two apart.
std::optional<std::string> NonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// "prefix:local" == name, piece by piece.
bool QualifiedEquals(const Tree& tree, Index ns, Index local, std::string_view name) {
  std::string_view localName = tree.Name(local);
  std::string_view prefix = tree.PrefixOf(ns);
  if (prefix.empty()) return name == localName;
  // Comparing the sizes first keeps name[prefix.size()] in range. For prefix dc and local name
  // title the name must have 2 + 1 + 5 = 8 characters.
  return name.size() == prefix.size() + 1 + localName.size() && name.substr(0, prefix.size()) == prefix &&
         name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == localName;
}

std::string Qualified(const Tree& tree, Index ns, Index local) {
  std::string_view prefix = tree.PrefixOf(ns);
  if (prefix.empty()) return std::string(tree.Name(local));
  return std::string(prefix) + ":" + std::string(tree.Name(local));
}

// "xmlns" or "xmlns:p": the declaration's prefix ("" for the default one).
bool IsDeclarationName(std::string_view name, std::string_view& prefix) {
  if (name == "xmlns") {
    prefix = {};
    return true;
  }
  // A bare "xmlns:" is refused by the size test: its prefix would come out empty, the same as the
  // default declaration's. The prefix is a view into name and lives no longer than that text.
  if (name.size() > 6 && name.substr(0, 6) == "xmlns:") {
    prefix = name.substr(6);
    return true;
  }
  return false;
}

Index FindDeclaration(const Tree& tree, Index element, std::string_view prefix) {
  // Stops at the first ordinary attribute, which relies on the declarations standing at the head
  // of the element's list. One placed further back would not be found.
  for (Index at = tree.FirstAttribute(element); at != kNone && tree.Attribute(at).IsDeclaration();
       at = tree.Attribute(at).Next) {
    if (tree.Name(tree.Attribute(at).Name) == prefix) return at;
  }
  return kNone;
}

Index FindAttribute(const Tree& tree, Index element, std::string_view name) {
  for (Index at = tree.FirstAttribute(element); at != kNone; at = tree.Attribute(at).Next) {
    const AttributeRecord& attribute = tree.Attribute(at);
    // A declaration keeps its prefix in the Name field, so without the first test xmlns:dc would
    // be found as an attribute called dc.
    if (!attribute.IsDeclaration() && QualifiedEquals(tree, attribute.Ns, attribute.Name, name)) return at;
  }
  return kNone;
}

// Gives an attribute or a declaration a new value, literal and kept as
// NewAttribute keeps it; the record stays where it is.
void ReplaceValue(Tree& tree, Index attribute, std::string_view value) {
  AttributeRecord& record = tree.Attribute(attribute);
  // SizeAndFlags is overwritten as a whole below, so the declaration bit has to be passed in
  // again; without it a rewritten declaration would count as an ordinary attribute afterwards.
  std::uint32_t flags = record.IsDeclaration() ? AttributeRecord::kDeclaration : 0;
  // A temporary record lets NewAttribute store the text. Only its data and size fields are carried
  // over, so the name, the namespace and the place in the list stay.
  Index kept = tree.NewAttribute(record.Name, record.Ns, value, flags);
  record.ValueData = tree.Attribute(kept).ValueData;
  record.SizeAndFlags = tree.Attribute(kept).SizeAndFlags;
  tree.FreeAttribute(kept);
}

// A change in a subtree that is not in the document, such as one still held by a NewNode, leaves
// the document unmarked. The node must still exist, so methods that free it ask InDocument
// beforehand instead.
void MarkChanged(const Node& node, const Tree& tree) {
  if (tree.InDocument(detail::Handles::IndexOf(node))) node.OwnerDocument()->SetModified();
}

// The element whose child list a change beside this node alters; the
// document level is left alone, so that it keeps its one root element.
void RequireElementParent(const Tree& tree, Index node) {
  Index parent = tree.Node(node).Parent;
  if (parent == kNone || !tree.IsElement(parent)) {
    throw XmlNodeError("The node has no parent element");
  }
}

// Takes the node out of a NewNode for placing under parent; it must be an
// unplaced node of the same document, and parent may not be that node or
// hang below it, which would make a loop that no walk leaves.
Index TakeForPlacing(NewNode& fresh, const Node& place, Index parent, const Tree& tree) {
  Node node = fresh.Get();
  Index placed = Require(node);
  // Indexes have meaning only within their own tree, so this has to pass before placed is used to
  // read a record from tree.
  if (node.OwnerDocument() != place.OwnerDocument()) throw XmlNodeError("The node belongs to another document");
  if (tree.Node(placed).Parent != kNone) throw XmlNodeError("The node is already placed");
  if (placed == detail::kDocumentNode) throw XmlNodeError("The document node cannot be placed");
  for (Index at = parent; at != kNone; at = tree.Node(at).Parent) {
    if (at == placed) throw XmlNodeError("The node cannot be placed inside itself");
  }
  // Released only after the tests have passed: when one throws, fresh still holds the node.
  return detail::Handles::IndexOf(fresh.Release());
}

// A subtree that moves into this document may refer only to entities it
// declares: the document would not load again once saved.
void RequireDeclaredEntities(const Tree& source, Index subtree, const Tree& tree) {
  std::string undeclared = detail::FindEntityReference(source, subtree, [&tree](std::string_view name) {
    // xmlGetDocEntity needs a null-terminated string, which a string_view does not promise, hence
    // the copy. With no entity table each name asked about counts as undeclared.
    std::string key(name);
    return tree.Entities() == nullptr ||
           xmlGetDocEntity(tree.Entities(), reinterpret_cast<const xmlChar*>(key.c_str())) == nullptr;
  });
  if (!undeclared.empty()) {
    throw XmlNodeError("The element refers to the entity " + undeclared + ", which the document does not declare");
  }
}

}  // namespace

Tree& Node::Tree() const { return detail::Handles::TreeOf(*document_); }

Node Node::Handle(Index index) const { return detail::Handles::MakeNode(document_, index); }

// An empty handle gives Other instead of the error from Require. The document node ends in the
// default branch as well, so Other does not tell the two apart.
NodeKind Node::Kind() const {
  if (!*this) return NodeKind::Other;
  switch (Tree().Type(Require(*this))) {
    case NodeType::Element: return NodeKind::Element;
    case NodeType::Text: return NodeKind::Text;
    case NodeType::CData: return NodeKind::CData;
    case NodeType::Comment: return NodeKind::Comment;
    case NodeType::ProcessingInstruction: return NodeKind::ProcessingInstruction;
    case NodeType::EntityReference: return NodeKind::EntityReference;
    default: return NodeKind::Other;
  }
}

std::string Node::QualifiedName() const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (tree.IsElement(node)) return Qualified(tree, tree.NamespaceOf(node), tree.LocalNameOf(node));
  return std::string(LocalName());
}

bool Node::HasName(std::string_view name) const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (tree.IsElement(node)) return QualifiedEquals(tree, tree.NamespaceOf(node), tree.LocalNameOf(node), name);
  return LocalName() == name;
}

std::string_view Node::LocalName() const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  switch (tree.Type(node)) {
    case NodeType::Text: return "#text";
    case NodeType::CData: return "#cdata-section";
    case NodeType::Comment: return "#comment";
    case NodeType::Document: return "#document";
    case NodeType::Element: return tree.Name(tree.LocalNameOf(node));
    default: return tree.Name(tree.Node(node).Named.Name);
  }
}

std::string Node::NamespaceUri() const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (!tree.IsElement(node)) return {};
  return std::string(tree.UriOf(tree.NamespaceOf(node)));
}

Node Node::Parent() const { return Handle(Tree().Node(Require(*this)).Parent); }

Node Node::FirstChild() const { return Handle(Tree().Node(Require(*this)).FirstChild); }

Node Node::LastChild() const { return Handle(Tree().LastChild(Require(*this))); }

Node Node::NextSibling() const { return Handle(Tree().Node(Require(*this)).Next); }

// The Previous links form a ring: among children A, B and C, that of A is C. Without the
// first-child test a backward loop would go from A to C and never end.
Node Node::PreviousSibling() const {
  const detail::Tree& tree = Tree();
  const NodeRecord& node = tree.Node(Require(*this));
  // The first child's link leads round to the last one.
  if (node.Parent == kNone || tree.Node(node.Parent).FirstChild == index_) return Node();
  return Handle(node.Previous);
}

bool Node::HasChildNodes() const { return Tree().Node(Require(*this)).FirstChild != kNone; }

std::size_t Node::ChildCount() const {
  std::size_t count = 0;
  for (Node child = FirstChild(); child; child = child.NextSibling()) ++count;
  return count;
}

// Walks from the first child on each call, so a loop over rising indexes takes quadratic time
// where NextSibling takes linear. An index at or past ChildCount gives an empty handle.
Node Node::ChildAt(std::size_t index) const {
  Node child = FirstChild();
  for (; child && index > 0; --index) child = child.NextSibling();
  return child;
}

std::optional<std::size_t> Node::IndexOf(Node child) const {
  std::size_t index = 0;
  for (Node current = FirstChild(); current; current = current.NextSibling(), ++index) {
    if (current == child) return index;
  }
  return std::nullopt;
}

Node Node::FirstChildNamed(std::string_view name) const {
  for (Node child = FirstChild(); child; child = child.NextSibling()) {
    // Other kinds have names too, such as #text or an instruction's own name, so the kind is
    // tested before the name.
    if (child.IsElement() && child.HasName(name)) return child;
  }
  return Node();
}

bool Node::HasAttribute(std::string_view name) const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (!tree.IsElement(node)) return false;
  std::string_view prefix;
  if (IsDeclarationName(name, prefix)) return FindDeclaration(tree, node, prefix) != kNone;
  return FindAttribute(tree, node, name) != kNone;
}

std::optional<std::string> Node::AttributeValue(std::string_view name) const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (!tree.IsElement(node)) return std::nullopt;
  std::string_view prefix;
  Index found = IsDeclarationName(name, prefix) ? FindDeclaration(tree, node, prefix) : FindAttribute(tree, node, name);
  if (found == kNone) return std::nullopt;
  return NonEmpty(detail::ExpandedValue(tree, tree.Attribute(found)));
}

void Node::SetAttribute(std::string_view name, std::string_view value) {
  detail::Tree& tree = Tree();
  Index node = RequireElement(*this, tree);
  std::string_view prefix;
  if (IsDeclarationName(name, prefix)) {
    // Rewrites a declaration in place; the names it binds follow it.
    Index declaration = FindDeclaration(tree, node, prefix);
    if (declaration != kNone) {
      ReplaceValue(tree, declaration, value);
    } else {
      // Has to go in as a declaration: FindDeclaration stops at the first ordinary attribute and
      // would miss one behind it.
      tree.AppendDeclaration(node, tree.NewAttribute(tree.Intern(prefix), kNone, value, AttributeRecord::kDeclaration));
    }
  } else if (Index existing = FindAttribute(tree, node, name); existing != kNone) {
    ReplaceValue(tree, existing, value);
  } else {
    // The name is interned whole and without a namespace: "xlink:href" is one name with a colon in
    // it. QualifiedEquals then compares the full string, so a later call finds the same attribute
    // and replaces its value.
    tree.AppendAttribute(node, tree.NewAttribute(tree.Intern(name), kNone, value, 0));
  }
  MarkChanged(*this, tree);
}

std::size_t Node::AttributeCount() const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (!tree.IsElement(node)) return 0;
  std::size_t count = 0;
  for (Index at = tree.FirstAttribute(node); at != kNone; at = tree.Attribute(at).Next) ++count;
  return count;
}

// The visitor returns true to stop. It must not keep the views, since name and expanded are reused
// for the next attribute, and must not remove the attribute at hand, whose Next link is read
// afterwards.
void Node::VisitAttributes(const std::function<bool(std::string_view name, std::string_view value)>& visitor) const {
  const detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (!tree.IsElement(node)) return;
  std::string name;
  std::string expanded;
  for (Index at = tree.FirstAttribute(node); at != kNone; at = tree.Attribute(at).Next) {
    const AttributeRecord& attribute = tree.Attribute(at);
    std::string_view value = attribute.Value();
    if (attribute.IsDeclaration()) {
      name = "xmlns";
      if (attribute.Name != kNone) name.append(":").append(tree.Name(attribute.Name));
      if (visitor(name, value)) return;
      continue;
    }
    if (attribute.HasReferences()) {
      expanded = detail::ExpandedValue(tree, attribute);
      value = expanded;
    }
    if (tree.PrefixOf(attribute.Ns).empty()) {
      if (visitor(tree.Name(attribute.Name), value)) return;
    } else {
      name = Qualified(tree, attribute.Ns, attribute.Name);
      if (visitor(name, value)) return;
    }
  }
}

void Node::RemoveNamespaceDeclarations() {
  detail::Tree& tree = Tree();
  Index node = RequireElement(*this, tree);
  Index first = tree.FirstAttribute(node);
  if (first == kNone || !tree.Attribute(first).IsDeclaration()) return;
  detail::RemoveDeclarations(tree, node);
  MarkChanged(*this, tree);
}

// A lone CDATA child gives false although Value reads it, and so does an element without children.
bool Node::IsTextElement() const {
  const detail::Tree& tree = Tree();
  Index index = Require(*this);
  Index child = tree.Node(index).FirstChild;
  return tree.IsElement(index) && child != kNone && tree.Node(child).Next == kNone &&
         tree.Type(child) == NodeType::Text;
}

std::optional<std::string> Node::Value() const {
  const detail::Tree& tree = Tree();
  Index index = Require(*this);
  NodeType own = tree.Type(index);
  if (IsTextLike(own)) return NonEmpty(tree.Text(index));
  if (own != NodeType::Element) return std::nullopt;
  Index child = tree.Node(index).FirstChild;
  if (child == kNone) return std::nullopt;
  NodeType type = tree.Type(child);
  // Mixed content is an error, not a partial answer: a text followed by an element throws, and so
  // does a single child that is an element or an entity reference.
  if (tree.Node(child).Next != kNone || (type != NodeType::Text && type != NodeType::CData)) {
    throw XmlNodeError(kNotSingleText);
  }
  return NonEmpty(tree.Text(child));
}

void Node::SetValue(std::string_view text) {
  detail::Tree& tree = Tree();
  Index index = Require(*this);
  NodeType type = tree.Type(index);
  if (IsTextLike(type)) {
    tree.SetText(index, text);
  } else if (type == NodeType::Element) {
    Index child = tree.Node(index).FirstChild;
    if (child == kNone) {
      // Nothing there and nothing to store: no empty text node is added and the document stays
      // unmarked.
      if (text.empty()) return;
      tree.AppendChild(index, tree.NewText(NodeType::Text, text));
    } else if (tree.Node(child).Next == kNone &&
               (tree.Type(child) == NodeType::Text || tree.Type(child) == NodeType::CData)) {
      tree.SetText(child, text);
    } else {
      throw XmlNodeError(kNotSingleText);
    }
  } else {
    throw XmlNodeError(kNotSingleText);
  }
  MarkChanged(*this, tree);
}

Node Node::AppendChild(NewNode fresh) {
  detail::Tree& tree = Tree();
  Index parent = Require(*this);
  if (!tree.IsElement(parent)) throw XmlNodeError("The node cannot hold children");
  Index child = TakeForPlacing(fresh, *this, parent, tree);
  tree.AppendChild(parent, child);
  detail::ReconcilePlaced(tree, child);
  MarkChanged(*this, tree);
  return Handle(child);
}

Node Node::InsertAfter(NewNode fresh) { return PlaceBeside(fresh, false); }

Node Node::InsertBefore(NewNode fresh) { return PlaceBeside(fresh, true); }

Node Node::PlaceBeside(NewNode& fresh, bool before) {
  detail::Tree& tree = Tree();
  Index node = Require(*this);
  RequireElementParent(tree, node);
  Index child = TakeForPlacing(fresh, *this, tree.Node(node).Parent, tree);
  if (before) {
    tree.InsertBefore(node, child);
  } else {
    tree.InsertAfter(node, child);
  }
  detail::ReconcilePlaced(tree, child);
  MarkChanged(*this, tree);
  return Handle(child);
}

Node Node::ReplaceWith(NewNode fresh) {
  detail::Tree& tree = Tree();
  Index node = Require(*this);
  RequireElementParent(tree, node);
  Index child = TakeForPlacing(fresh, *this, tree.Node(node).Parent, tree);
  // Asked before the node is freed, because its record cannot be read afterwards.
  bool inDocument = tree.InDocument(node);
  // The new node goes in while the old one still marks the place; unlinked first, it would leave
  // nothing to insert beside.
  tree.InsertAfter(node, child);
  tree.Unlink(node);
  tree.Free(node);
  detail::ReconcilePlaced(tree, child);
  if (inDocument) document_->SetModified();
  return Handle(child);
}

Node Node::ReplaceWithRootOf(Document& other) {
  detail::Tree& tree = Tree();
  Index node = Require(*this);
  RequireElementParent(tree, node);
  if (&other == document_) throw XmlNodeError("The other document cannot give its root");
  Node root = other.Root();
  if (!root) throw XmlNodeError("The other document has no root element");
  detail::Tree& source = detail::Handles::TreeOf(other);
  // The tests that can refuse the move come before the copy, so a refusal leaves both documents as
  // they were.
  RequireDeclaredEntities(source, root.index_, tree);
  // The element is carried over with its names and declarations as they are.
  Index moved = detail::CopyFromOtherTree(tree, source, root.index_);
  source.Unlink(root.index_);
  bool inDocument = tree.InDocument(node);
  tree.InsertAfter(node, moved);
  tree.Unlink(node);
  tree.Free(node);
  detail::UndeclareDefaultWhereNeeded(tree, moved);
  other.SetModified();
  if (inDocument) document_->SetModified();
  return Handle(moved);
}

void Node::Remove() {
  detail::Tree& tree = Tree();
  Index node = Require(*this);
  // Only the document node is refused. The parent test of ReplaceWith is not made, so the root
  // element can be removed.
  if (node == detail::kDocumentNode) throw XmlNodeError("The document node cannot be removed");
  // An unplaced node stays with the one who holds it.
  if (tree.Node(node).Parent == kNone) return;
  bool inDocument = tree.InDocument(node);
  tree.Unlink(node);
  tree.Free(node);
  if (inDocument) document_->SetModified();
}

Node Node::AppendElement(std::string_view localName) {
  detail::Tree& tree = Tree();
  Index parent = RequireElement(*this, tree);
  // The child takes the parent's namespace: item appended under opf:manifest becomes opf:item.
  Index child = tree.NewElement(tree.Qualified(tree.Intern(localName), tree.NamespaceOf(parent)));
  tree.AppendChild(parent, child);
  MarkChanged(*this, tree);
  return Handle(child);
}

// Makes a new node on each call. An element with two text children is no longer a text element,
// and Value and SetValue throw for it.
Node Node::AppendText(std::string_view text) {
  detail::Tree& tree = Tree();
  Index parent = RequireElement(*this, tree);
  Index child = tree.NewText(NodeType::Text, text);
  tree.AppendChild(parent, child);
  MarkChanged(*this, tree);
  return Handle(child);
}

// The copy lives in the same tree but has no parent, so the document is not marked until the copy
// is placed.
NewNode Node::DeepCopy() const {
  detail::Tree& tree = Tree();
  Index node = Require(*this);
  if (node == detail::kDocumentNode) throw XmlNodeError("The document node cannot be copied");
  return detail::Handles::MakeNewNode(document_, detail::CopySubtree(tree, node));
}

std::string Node::Markup() const {
  Index node = Require(*this);
  if (node == detail::kDocumentNode) throw XmlNodeError("The document node has no markup of its own");
  return detail::NodeMarkup(Tree(), node);
}

// Each call gives one event, entering or leaving a node. For element a holding an empty element b
// and a text t, forward: enter a, enter b, leave b, enter t, leave t, leave a, then false.
bool NodeWalk::Next() {
  if (finished_) return false;
  if (!started_) {
    started_ = true;
    if (!top_) return false;
    Give(top_, true);
    return true;
  }
  if (pending_) {
    // Cleared before Give, which may set pending_ again through GoOnAfter; clearing it later would
    // lose that next step.
    Node next = pending_;
    pending_ = Node();
    Give(next, pendingEntering_);
    return true;
  }
  // Only entering a node leaves the next event unsettled: its first child,
  // or leaving it.
  Node child;
  // With skip_ set child stays empty, so the node is left at once and still gets its leaving
  // event.
  if (!skip_) child = direction_ == Direction::Forward ? node_.FirstChild() : node_.LastChild();
  if (child) {
    Give(child, true);
  } else {
    Give(node_, false);
  }
  return true;
}

void NodeWalk::Give(Node node, bool entering) {
  node_ = node;
  entering_ = entering;
  skip_ = false;
  if (entering) return;
  // Leaving the top ends the walk before siblings are looked at, so it stays within the subtree.
  // For other nodes the next step is fixed now, which lets the caller remove the node just left.
  if (node == top_) {
    finished_ = true;
  } else {
    GoOnAfter(node);
  }
}

void NodeWalk::GoOnAfter(Node node) {
  Node beside = direction_ == Direction::Forward ? node.NextSibling() : node.PreviousSibling();
  pending_ = beside ? beside : node.Parent();
  pendingEntering_ = static_cast<bool>(beside);
}

}  // namespace inkweave::xml
