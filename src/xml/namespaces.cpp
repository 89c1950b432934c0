// Keeping a tree's namespaces sound: placed subtrees are bound to the
// declarations in scope at their new place, and declarations can be taken
// off an element without losing what they bind.
#include <unordered_map>
#include <vector>

#include "xml/internal.h"
#include "xml/walk.h"

namespace inkweave::xml::detail {

namespace {

bool IsNamespace(const Tree& tree, Index declaration) {
  return declaration != kNone && !tree.Attribute(declaration).Value().empty();
}

bool IsElement(const Tree& tree, Index node) { return node != kNone && tree.IsElement(node); }

// Whether a default namespace (other than xmlns="") is in scope at the
// element, its own declarations included, given what its parent passes on.
bool DefaultInScope(const Tree& tree, Index element, bool fromParent) {
  for (Index at = tree.FirstAttribute(element); at != kNone && tree.Attribute(at).IsDeclaration();
       at = tree.Attribute(at).Next) {
    if (tree.Attribute(at).Name == kNone) return IsNamespace(tree, at);
  }
  return fromParent;
}

// Visits every element of top's subtree in document order. visit(element,
// defaultInScope) learns whether a default namespace is in scope at the
// element and returns the same for the element's content.
template <typename Visit>
void VisitElements(Tree& tree, Index top, Visit visit) {
  Index parent = tree.Node(top).Parent;
  bool fromParent = IsElement(tree, parent) && IsNamespace(tree, tree.FindInScope(parent, kNone));
  std::vector<bool> open;  // what each element on the way down was given by its parent
  for (TreeWalk walk(tree, top); walk.Next();) {
    Index node = walk.Node();
    if (!tree.IsElement(node)) continue;
    if (!walk.Entering()) {
      fromParent = open.back();
      open.pop_back();
      continue;
    }
    open.push_back(fromParent);
    fromParent = visit(node, DefaultInScope(tree, node, fromParent));
  }
}

// An element without a namespace where a default one is in scope gets
// xmlns="", below which none is. Returns what is in scope for its content.
bool UndeclareDefault(Tree& tree, Index element, bool defaultInScope) {
  if (tree.NamespaceOf(element) != kNone || !defaultInScope) return defaultInScope;
  tree.AppendDeclaration(element, tree.NewAttribute(kNone, kNone, "", AttributeRecord::kDeclaration));
  return false;
}

// Declarations taken off placed elements, each with the equal one in scope
// that their names now use.
using Replacements = std::unordered_map<Index, Index>;

Index Replaced(Index ns, const Replacements& replacements) {
  auto found = replacements.find(ns);
  return found == replacements.end() ? ns : found->second;
}

// Drops the element's declarations that the scope above it already makes:
// the same prefix bound to the same URI.
void DropRepeatedDeclarations(Tree& tree, Index element, Replacements& replacements) {
  Index parent = tree.Node(element).Parent;
  Index* link = &tree.FirstAttribute(element);
  while (*link != kNone && tree.Attribute(*link).IsDeclaration()) {
    Index declaration = *link;
    const AttributeRecord& own = tree.Attribute(declaration);
    Index above = IsElement(tree, parent) ? tree.FindInScope(parent, own.Name) : kNone;
    if (above != kNone && tree.Attribute(above).Value() == own.Value()) {
      *link = own.Next;
      replacements.emplace(declaration, above);
    } else {
      link = &tree.Attribute(declaration).Next;
    }
  }
}

void Rebind(Tree& tree, Index element, const Replacements& replacements) {
  Index ns = tree.NamespaceOf(element);
  if (Index replaced = Replaced(ns, replacements); replaced != ns) tree.Bind(element, replaced);
  for (Index at = tree.FirstAttribute(element); at != kNone; at = tree.Attribute(at).Next) {
    AttributeRecord& attribute = tree.Attribute(at);
    if (!attribute.IsDeclaration()) attribute.Ns = Replaced(attribute.Ns, replacements);
  }
}

bool HasDeclarations(const Tree& tree, Index element) {
  Index first = tree.FirstAttribute(element);
  return first != kNone && tree.Attribute(first).IsDeclaration();
}

}  // namespace

void UndeclareDefaultWhereNeeded(Tree& tree, Index top) {
  VisitElements(tree, top, [&tree](Index element, bool defaultInScope) {
    return UndeclareDefault(tree, element, defaultInScope);
  });
}

void ReconcilePlaced(Tree& tree, Index node) {
  if (!tree.IsElement(node)) return;
  // A name is never bound to another prefix of the same URI, which would
  // change qualified names.
  Replacements replacements;
  VisitElements(tree, node, [&](Index element, bool defaultInScope) {
    if (HasDeclarations(tree, element)) DropRepeatedDeclarations(tree, element, replacements);
    if (!replacements.empty()) Rebind(tree, element, replacements);
    return UndeclareDefault(tree, element, defaultInScope);
  });
  for (const auto& replaced : replacements) tree.FreeAttribute(replaced.first);
}

namespace {

struct Declaration {
  Index Own;
  Index Above;  // an equal declaration in scope above the element, or kNone
  bool Used = false;
};

// Points a name at the declaration that replaces its own, or notes that the
// name still needs the element's declaration.
void RebindName(Index& ns, std::vector<Declaration>& declarations) {
  if (ns == kNone) return;
  for (Declaration& declaration : declarations) {
    if (declaration.Own != ns) continue;
    if (declaration.Above != kNone) {
      ns = declaration.Above;
    } else {
      declaration.Used = true;
    }
    return;
  }
}

}  // namespace

void RemoveDeclarations(Tree& tree, Index element) {
  if (!tree.IsElement(element) || !HasDeclarations(tree, element)) return;
  Index parent = tree.Node(element).Parent;
  bool hasScopeAbove = IsElement(tree, parent);
  std::vector<Declaration> declarations;
  Index firstAttribute = kNone;
  for (Index at = tree.FirstAttribute(element); at != kNone; at = tree.Attribute(at).Next) {
    const AttributeRecord& own = tree.Attribute(at);
    if (!own.IsDeclaration()) {
      firstAttribute = at;
      break;
    }
    Index above = hasScopeAbove ? tree.FindInScope(parent, own.Name) : kNone;
    if (above != kNone && tree.Attribute(above).Value() != own.Value()) above = kNone;
    declarations.push_back({at, above});
  }

  for (TreeWalk walk(tree, element); walk.Next();) {
    Index node = walk.Node();
    if (!walk.Entering() || !tree.IsElement(node)) continue;
    Index ns = tree.NamespaceOf(node);
    RebindName(ns, declarations);
    if (ns != tree.NamespaceOf(node)) tree.Bind(node, ns);
    for (Index at = tree.FirstAttribute(node); at != kNone; at = tree.Attribute(at).Next) {
      if (!tree.Attribute(at).IsDeclaration()) RebindName(tree.Attribute(at).Ns, declarations);
    }
  }

  // Keep, in their order, the declarations that a name still needs and
  // nothing above replaces.
  Index* link = &tree.FirstAttribute(element);
  for (const Declaration& declaration : declarations) {
    if (declaration.Above != kNone || !declaration.Used) continue;
    *link = declaration.Own;
    link = &tree.Attribute(declaration.Own).Next;
  }
  *link = firstAttribute;
  for (const Declaration& declaration : declarations) {
    if (declaration.Above != kNone || !declaration.Used) tree.FreeAttribute(declaration.Own);
  }
  UndeclareDefaultWhereNeeded(tree, element);
}

}  // namespace inkweave::xml::detail
