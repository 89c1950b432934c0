// Node handles: names, navigation, attributes, values and changes.
#include <libxml/entities.h>

#include <cstring>

#include "platform/exceptions.h"
#include "platform/xml_internal.h"

namespace inkweave::xml {

namespace {

// Shared by Value and SetValue, which both refuse an element whose content is anything but one
// text or CDATA node.
constexpr const char* kNotSingleText = "Element does not contain a single text node";

const char* Chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
// A null pointer becomes an empty view. The view refers to the given characters without copying
// them, so it holds only while they stay unchanged and allocated.
std::string_view View(const xmlChar* text) { return text != nullptr ? std::string_view(Chars(text)) : std::string_view(); }
// libxml2 needs null-terminated text, which a string_view does not promise, so callers first copy
// the view into a std::string. The pointer lasts only as long as that string is alive and
// unchanged.
const xmlChar* XmlChars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Methods that read through the raw pointer go through this check or RequireElement, so an empty
// handle ends in an exception and not in a null dereference.
xmlNode* Require(const Node& node) {
  if (!node) throw EXMLDocError("The node is empty");
  return node.Raw();
}

xmlNode* RequireElement(const Node& node) {
  xmlNode* raw = Require(node);
  if (raw->type != XML_ELEMENT_NODE) throw EXMLDocError("The node is not an element");
  return raw;
}

// Nodes whose children are part of the tree; an entity reference's children
// belong to the entity's declaration.
bool HoldsChildren(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
         node->type == XML_DOCUMENT_FRAG_NODE;
}

// Makes empty text look like missing text to callers of Value and AttributeValue; both then give
// nullopt.
std::optional<std::string> NonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// "prefix:local" == name, piece by piece.
bool QualifiedEquals(const xmlNs* ns, const xmlChar* local, std::string_view name) {
  // The length test comes first so that name[prefix.size()] is in range. For prefix "a" and local
  // name "id", "a:id" passes: its size 4 is 1 + 1 + 2, it starts with "a", has ':' at index 1 and
  // "id" from index 2. Without a prefix the whole name is compared with the local name.
  std::string_view localName = View(local);
  if (ns == nullptr || ns->prefix == nullptr) return name == localName;
  std::string_view prefix = View(ns->prefix);
  return name.size() == prefix.size() + 1 + localName.size() && name.substr(0, prefix.size()) == prefix &&
         name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == localName;
}

std::string Qualified(const xmlNs* ns, const xmlChar* local) {
  if (ns == nullptr || ns->prefix == nullptr) return std::string(View(local));
  return std::string(View(ns->prefix)) + ":" + std::string(View(local));
}

// "xmlns" or "xmlns:p": the declaration's prefix ("" for the default one).
bool IsDeclarationName(std::string_view name, std::string_view& prefix) {
  if (name == "xmlns") {
    prefix = {};
    return true;
  }
  // The name must be longer than the six characters of "xmlns:", so a bare "xmlns:" is treated as
  // an ordinary attribute name. The prefix is a view into name and lives no longer than it does.
  if (name.size() > 6 && name.substr(0, 6) == "xmlns:") {
    prefix = name.substr(6);
    return true;
  }
  return false;
}

// Looks only at declarations made on this element, not at those inherited from ancestors. An empty
// prefix stands for the default namespace, which libxml2 stores with a null prefix.
xmlNs* FindDeclaration(const xmlNode* element, std::string_view prefix) {
  for (xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next) {
    if (prefix.empty() ? ns->prefix == nullptr : (ns->prefix != nullptr && View(ns->prefix) == prefix)) return ns;
  }
  return nullptr;
}

xmlAttr* FindAttribute(const xmlNode* element, std::string_view name) {
  for (xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (QualifiedEquals(attribute->ns, attribute->name, name)) return attribute;
  }
  return nullptr;
}

// The text of an attribute. Most hold one text node and are read in place;
// others (entity references among their children) are put together.
std::string_view AttributeText(const xmlAttr* attribute, std::string& storage) {
  // The result points either into the node's own content or into storage. It must not outlive
  // either one, and a later call with the same storage may overwrite it.
  const xmlNode* child = attribute->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && child->type == XML_TEXT_NODE) return View(child->content);
  // The last argument, 1, asks for entity references to be replaced by their text. The joined
  // string is allocated by libxml2, so it is copied into storage and released with xmlFree.
  xmlChar* joined = xmlNodeListGetString(attribute->doc, child, 1);
  storage = joined != nullptr ? Chars(joined) : "";
  xmlFree(joined);
  return storage;
}

// Changes to a node that is not yet placed, such as a fresh copy, leave the document's modified
// state alone. The walk up to the document needs a live, linked node, so methods that free their
// node test InDocumentTree beforehand instead of calling this.
void MarkChanged(const Node& node) {
  if (node.OwnerDocument() != nullptr && detail::InDocumentTree(node.Raw())) node.OwnerDocument()->SetModified();
}

// The element whose child list a change beside this node alters; the
// document level is left alone, so that it keeps its one root element.
xmlNode* RequireElementParent(xmlNode* node) {
  if (node->parent == nullptr || node->parent->type != XML_ELEMENT_NODE) {
    throw EXMLDocError("The node has no parent element");
  }
  return node->parent;
}

// A subtree that moves into doc may refer only to entities doc declares:
// the document would not load again once saved.
void RequireDeclaredEntities(const xmlNode* subtree, xmlDoc* doc) {
  const xmlNode* undeclared = detail::FindEntityReference(
      subtree, [doc](const xmlNode* reference) { return xmlGetDocEntity(doc, reference->name) == nullptr; });
  if (undeclared != nullptr) {
    throw EXMLDocError(std::string("The element refers to the entity ") +
                       reinterpret_cast<const char*>(undeclared->name) + ", which the document does not declare");
  }
}

// Takes the node out of a NewNode for placing; it must be an unplaced node of
// the same document.
xmlNode* TakeForPlacing(NewNode& fresh, const Node& place) {
  // Every check comes before Release, so when one throws, the NewNode still owns its node and
  // frees it if it is unplaced. Once released, the node has no owner until the caller links it, so
  // nothing that can throw should come between. The caller must already have checked that place is
  // not empty.
  Node node = fresh.Get();
  if (!node) throw EXMLDocError("The node is empty");
  if (node.Raw()->parent != nullptr) throw EXMLDocError("The node is already placed");
  if (node.Raw()->doc != place.Raw()->doc) throw EXMLDocError("The node belongs to another document");
  return fresh.Release().Raw();
}

// Links an unplaced node beside place (link puts it after or before) and
// binds its names there; returns it.
xmlNode* PlaceBeside(const Node& place, NewNode& fresh, void (*link)(xmlNode* reference, xmlNode* child)) {
  // The place is checked before the fresh node is taken, so a refusal loses nothing. Linking comes
  // before ReconcilePlaced because that searches for namespaces through the new parent.
  xmlNode* node = Require(place);
  RequireElementParent(node);
  xmlNode* child = TakeForPlacing(fresh, place);
  link(node, child);
  detail::ReconcilePlaced(child);
  MarkChanged(place);
  return child;
}

}  // namespace

NodeKind Node::Kind() const {
  if (node_ == nullptr) return NodeKind::Other;
  switch (node_->type) {
    case XML_ELEMENT_NODE: return NodeKind::Element;
    case XML_TEXT_NODE: return NodeKind::Text;
    case XML_CDATA_SECTION_NODE: return NodeKind::CData;
    case XML_COMMENT_NODE: return NodeKind::Comment;
    case XML_PI_NODE: return NodeKind::ProcessingInstruction;
    case XML_ENTITY_REF_NODE: return NodeKind::EntityReference;
    default: return NodeKind::Other;
  }
}

// Only elements can show a prefix here; other kinds give their LocalName, such as "#text".
std::string Node::QualifiedName() const {
  xmlNode* node = Require(*this);
  if (node->type == XML_ELEMENT_NODE) return Qualified(node->ns, node->name);
  return std::string(LocalName());
}

bool Node::HasName(std::string_view name) const {
  xmlNode* node = Require(*this);
  if (node->type == XML_ELEMENT_NODE) return QualifiedEquals(node->ns, node->name, name);
  return LocalName() == name;
}

// Text, CDATA, comment and document nodes get fixed names in place of what libxml2 stores in them.
// Other kinds give the stored name without a prefix, as a view that is valid only while the node
// lives.
std::string_view Node::LocalName() const {
  xmlNode* node = Require(*this);
  switch (node->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: return View(node->name);
  }
}

std::string Node::NamespaceUri() const {
  xmlNode* node = Require(*this);
  if (node->type != XML_ELEMENT_NODE || node->ns == nullptr) return {};
  return std::string(View(node->ns->href));
}

Node Node::Parent() const { return Node(Require(*this)->parent, document_); }

// An entity reference yields an empty handle even if libxml2 gives it children, so walks built on
// FirstChild, such as ChildCount and IndexOf, do not enter the entity's declaration.
Node Node::FirstChild() const {
  xmlNode* node = Require(*this);
  return HoldsChildren(node) ? Node(node->children, document_) : Node();
}

Node Node::LastChild() const {
  xmlNode* node = Require(*this);
  return HoldsChildren(node) ? Node(node->last, document_) : Node();
}

Node Node::NextSibling() const { return Node(Require(*this)->next, document_); }

Node Node::PreviousSibling() const { return Node(Require(*this)->prev, document_); }

bool Node::HasChildNodes() const {
  xmlNode* node = Require(*this);
  return HoldsChildren(node) && node->children != nullptr;
}

std::size_t Node::ChildCount() const {
  std::size_t count = 0;
  for (Node child = FirstChild(); child; child = child.NextSibling()) ++count;
  return count;
}

// An index past the end gives an empty handle. With two children, ChildAt(2) steps to the second
// child (index 1), then to none (index 0), and returns the empty handle. Each call walks from the
// first child, so NextSibling is cheaper for a full pass.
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
    // The type test keeps other nodes out: HasName("#text") is true for a text node, for instance.
    if (child.Raw()->type == XML_ELEMENT_NODE && child.HasName(name)) return child;
  }
  return Node();
}

bool Node::HasAttribute(std::string_view name) const {
  xmlNode* node = Require(*this);
  if (node->type != XML_ELEMENT_NODE) return false;
  std::string_view prefix;
  if (IsDeclarationName(name, prefix)) return FindDeclaration(node, prefix) != nullptr;
  return FindAttribute(node, name) != nullptr;
}

// Gives nullopt both for an attribute that is absent and for one that is empty; HasAttribute tells
// the two apart. Declarations are read by their written name, "xmlns" or "xmlns:p", since libxml2
// keeps them apart from the attributes.
std::optional<std::string> Node::AttributeValue(std::string_view name) const {
  xmlNode* node = Require(*this);
  if (node->type != XML_ELEMENT_NODE) return std::nullopt;
  std::string_view prefix;
  if (IsDeclarationName(name, prefix)) {
    xmlNs* ns = FindDeclaration(node, prefix);
    return ns != nullptr ? NonEmpty(View(ns->href)) : std::nullopt;
  }
  xmlAttr* attribute = FindAttribute(node, name);
  if (attribute == nullptr) return std::nullopt;
  std::string storage;
  return NonEmpty(AttributeText(attribute, storage));
}

void Node::SetAttribute(std::string_view name, std::string_view value) {
  xmlNode* node = RequireElement(*this);
  std::string text(value);
  std::string_view prefix;
  if (IsDeclarationName(name, prefix)) {
    // Rewrites a declaration in place; the names it binds follow it.
    if (xmlNs* ns = FindDeclaration(node, prefix)) {
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(XmlChars(text));
    } else {
      std::string prefixText(prefix);
      xmlNewNs(node, XmlChars(text), prefix.empty() ? nullptr : XmlChars(prefixText));
    }
  } else if (xmlAttr* existing = FindAttribute(node, name)) {
    // Passing the existing attribute's namespace and local name makes libxml2 replace that
    // attribute's value and not add a second attribute.
    xmlSetNsProp(node, existing->ns, existing->name, XmlChars(text));
  } else {
    // A new name is stored whole and without a namespace. FindAttribute finds it again because
    // names without a namespace are compared in full.
    std::string plainName(name);
    xmlSetNsProp(node, nullptr, XmlChars(plainName), XmlChars(text));
  }
  MarkChanged(*this);
}

// Counts declarations as well as attributes, to agree with VisitAttributes: an element with
// xmlns="u", xmlns:p="v" and id="1" has three.
std::size_t Node::AttributeCount() const {
  xmlNode* node = Require(*this);
  if (node->type != XML_ELEMENT_NODE) return 0;
  std::size_t count = 0;
  for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) ++count;
  for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) ++count;
  return count;
}

// Passes declarations first, then attributes, and stops as soon as the visitor returns true. The
// views are good only during the call, as name and storage are reused. The visitor must not remove
// the entry it is given, because the loop reads that entry's next pointer afterwards.
void Node::VisitAttributes(const std::function<bool(std::string_view name, std::string_view value)>& visitor) const {
  xmlNode* node = Require(*this);
  if (node->type != XML_ELEMENT_NODE) return;
  std::string name;
  for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
    name = "xmlns";
    if (ns->prefix != nullptr) name.append(":").append(View(ns->prefix));
    if (visitor(name, View(ns->href))) return;
  }
  std::string storage;
  for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    std::string_view value = AttributeText(attribute, storage);
    if (attribute->ns == nullptr || attribute->ns->prefix == nullptr) {
      if (visitor(View(attribute->name), value)) return;
    } else {
      name = Qualified(attribute->ns, attribute->name);
      if (visitor(name, value)) return;
    }
  }
}

void Node::RemoveNamespaceDeclarations() {
  xmlNode* node = RequireElement(*this);
  // With no declarations there is nothing to do, and the document is not marked as changed.
  if (node->nsDef == nullptr) return;
  detail::RemoveDeclarations(node);
  MarkChanged(*this);
}

// The first child being also the last means there is exactly one. A lone CDATA section does not
// count here, although Value and SetValue accept it.
bool Node::IsTextElement() const {
  xmlNode* node = Require(*this);
  return node->type == XML_ELEMENT_NODE && node->children != nullptr && node->children == node->last &&
         node->children->type == XML_TEXT_NODE;
}

std::optional<std::string> Node::Value() const {
  xmlNode* node = Require(*this);
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      xmlNode* child = node->children;
      if (child == nullptr) return std::nullopt;
      // One text or CDATA child is the only content accepted: "x" alone gives "x", while "x"
      // followed by a comment, or a single child element, throws. An element without children has
      // already returned nullopt.
      if (child != node->last || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)) {
        throw EXMLDocError(kNotSingleText);
      }
      return NonEmpty(View(child->content));
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return NonEmpty(View(node->content));
    default:
      return std::nullopt;
  }
}

void Node::SetValue(std::string_view text) {
  xmlNode* node = Require(*this);
  auto length = static_cast<int>(text.size());
  const auto* chars = reinterpret_cast<const xmlChar*>(text.data());
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      xmlNode* child = node->children;
      if (child == nullptr) {
        // Empty text on an element without children changes nothing, so the document is not marked
        // as modified.
        if (text.empty()) return;
        // The text node is made directly because libxml2's content setter, applied to an element,
        // would parse entity references in the text. A text node takes the characters literally,
        // so "&" needs no escaping by the caller.
        xmlNode* fresh = xmlNewDocTextLen(node->doc, chars, length);
        if (fresh == nullptr) throw std::bad_alloc();
        detail::LinkLastChild(node, fresh);
      } else if (child == node->last && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
        // The child keeps its type, so a CDATA section stays one. Empty text leaves an empty child
        // in place, for which Value gives nullopt.
        xmlNodeSetContentLen(child, chars, length);
      } else {
        throw EXMLDocError(kNotSingleText);
      }
      break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContentLen(node, chars, length);
      break;
    default:
      throw EXMLDocError(kNotSingleText);
  }
  MarkChanged(*this);
}

// Takes ownership of the fresh node. If a check throws, the by-value parameter still holds the
// node and its destructor frees it when it has no parent.
Node Node::AppendChild(NewNode fresh) {
  xmlNode* parent = Require(*this);
  if (parent->type != XML_ELEMENT_NODE) throw EXMLDocError("The node cannot hold children");
  xmlNode* child = TakeForPlacing(fresh, *this);
  detail::LinkLastChild(parent, child);
  detail::ReconcilePlaced(child);
  MarkChanged(*this);
  return Node(child, document_);
}

Node Node::InsertAfter(NewNode fresh) { return Node(PlaceBeside(*this, fresh, detail::LinkAfter), document_); }

Node Node::InsertBefore(NewNode fresh) { return Node(PlaceBeside(*this, fresh, detail::LinkBefore), document_); }

Node Node::ReplaceWith(NewNode fresh) {
  xmlNode* node = Require(*this);
  RequireElementParent(node);
  xmlNode* child = TakeForPlacing(fresh, *this);
  // Read while the old node is still linked and alive; after the free below it can no longer be
  // asked.
  bool inDocument = detail::InDocumentTree(node);
  // The old node marks the position, so the new one is linked beside it before the old one is
  // unlinked and freed. Handles to the old node or its subtree are invalid from then on; the
  // returned handle takes their place.
  detail::LinkAfter(node, child);
  xmlUnlinkNode(node);
  xmlFreeNode(node);
  detail::ReconcilePlaced(child);
  if (inDocument && document_ != nullptr) document_->SetModified();
  return Node(child, document_);
}

Node Node::ReplaceWithRootOf(Document& other) {
  xmlNode* node = Require(*this);
  RequireElementParent(node);
  if (other.Raw() == nullptr || other.Raw() == node->doc) throw EXMLDocError("The other document cannot give its root");
  xmlNode* root = xmlDocGetRootElement(other.Raw());
  if (root == nullptr) throw EXMLDocError("The other document has no root element");
  // This and the checks above run before anything is unlinked, so a refusal leaves both documents
  // as they were.
  RequireDeclaredEntities(root, node->doc);
  xmlUnlinkNode(root);
  // Adoption moves the names into this document's dictionary and its nodes
  // under this document; the element keeps its own declarations.
  if (xmlDOMWrapAdoptNode(nullptr, other.Raw(), root, node->doc, node->parent, 0) != 0) {
    // The root was already unlinked, so no tree would free it. The other document has lost its
    // root even though the move failed, hence the mark.
    xmlFreeNode(root);
    other.SetModified();
    throw EXMLDocError("The root element of the other document cannot be moved");
  }
  bool inDocument = detail::InDocumentTree(node);
  detail::LinkAfter(node, root);
  xmlUnlinkNode(node);
  xmlFreeNode(node);
  // Elements without a namespace would otherwise fall under a default namespace in scope at the
  // new place. This needs the parent link, so it comes after linking.
  detail::UndeclareDefaultWhereNeeded(root);
  other.SetModified();
  if (inDocument && document_ != nullptr) document_->SetModified();
  return Node(root, document_);
}

void Node::Remove() {
  xmlNode* node = Require(*this);
  if (node->type == XML_DOCUMENT_NODE) throw EXMLDocError("The document node cannot be removed");
  // Must be found out before unlinking, which cuts the path up to the document. The node's whole
  // subtree is freed with it, so handles into it, this one included, must not be used again.
  bool inDocument = detail::InDocumentTree(node);
  xmlUnlinkNode(node);
  xmlFreeNode(node);
  if (inDocument && document_ != nullptr) document_->SetModified();
}

Node Node::AppendElement(std::string_view localName) {
  xmlNode* parent = RequireElement(*this);
  std::string name(localName);
  // The child shares the parent's namespace, so it takes the parent's prefix and needs no
  // declaration of its own. The name is used as given and is not split at a colon.
  xmlNode* child = xmlNewDocNode(parent->doc, parent->ns, XmlChars(name), nullptr);
  if (child == nullptr) throw std::bad_alloc();
  detail::LinkLastChild(parent, child);
  MarkChanged(*this);
  return Node(child, document_);
}

Node Node::AppendText(std::string_view text) {
  xmlNode* parent = RequireElement(*this);
  xmlNode* child =
      xmlNewDocTextLen(parent->doc, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
  if (child == nullptr) throw std::bad_alloc();
  // Linked by hand because xmlAddChild may merge a text node into the text before it and free the
  // new one, which would leave the returned handle dangling. Neighbouring texts therefore stay
  // separate nodes, and Value throws for such an element.
  detail::LinkLastChild(parent, child);
  MarkChanged(*this);
  return Node(child, document_);
}

NewNode Node::DeepCopy() const {
  xmlNode* node = Require(*this);
  if (node->type == XML_DOCUMENT_NODE) throw EXMLDocError("The document node cannot be copied");
  // The 1 asks for a recursive copy with attributes and namespaces. The copy belongs to the same
  // document, as TakeForPlacing requires, but has no parent, so the NewNode frees it unless it
  // gets placed.
  xmlNode* copy = xmlDocCopyNode(node, node->doc, 1);
  if (copy == nullptr) throw std::bad_alloc();
  return NewNode(copy, document_);
}

std::string Node::Markup() const {
  xmlNode* node = Require(*this);
  if (node->type == XML_DOCUMENT_NODE) throw EXMLDocError("The document node has no markup of its own");
  return detail::NodeMarkup(node->doc, node);
}

NewNode& NewNode::operator=(NewNode&& other) noexcept {
  // Without this test, assigning a NewNode to itself would free its node and leave it empty.
  if (this != &other) {
    this->~NewNode();
    node_ = other.Release();
  }
  return *this;
}

NewNode::~NewNode() {
  xmlNode* node = node_.Raw();
  // A node with a parent belongs to its tree and is left to it; only an unplaced one is freed
  // here, together with its subtree.
  if (node != nullptr && node->parent == nullptr) xmlFreeNode(node);
  node_ = Node();
}

}  // namespace inkweave::xml
