// Linking nodes into a tree and keeping its namespaces sound: placed
// subtrees are bound to the declarations in scope at their new place, and
// declarations can be taken off an element without losing what they bind.
#include <unordered_map>
#include <vector>

#include "platform/xml_internal.h"

namespace inkweave::xml::detail {

void LinkLastChild(xmlNode* parent, xmlNode* child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

void LinkAfter(xmlNode* reference, xmlNode* child) {
  child->parent = reference->parent;
  child->prev = reference;
  child->next = reference->next;
  if (reference->next != nullptr) {
    reference->next->prev = child;
  } else if (reference->parent != nullptr) {
    reference->parent->last = child;
  }
  reference->next = child;
}

void LinkBefore(xmlNode* reference, xmlNode* child) {
  child->parent = reference->parent;
  child->next = reference;
  child->prev = reference->prev;
  if (reference->prev != nullptr) {
    reference->prev->next = child;
  } else if (reference->parent != nullptr) {
    reference->parent->children = child;
  }
  reference->prev = child;
}

namespace {

// Declarations taken off placed elements, each with the equal one in scope
// that their names now use.
using Replacements = std::unordered_map<xmlNs*, xmlNs*>;

xmlNs* Replaced(xmlNs* ns, const Replacements& replacements) {
  auto found = replacements.find(ns);
  return found == replacements.end() ? ns : found->second;
}

// Drops the element's declarations that the scope above it already makes:
// the same prefix bound to the same URI.
void DropRepeatedDeclarations(xmlNode* element, Replacements& replacements) {
  xmlNs** link = &element->nsDef;
  while (*link != nullptr) {
    xmlNs* ns = *link;
    xmlNs* above = element->parent != nullptr && element->parent->type == XML_ELEMENT_NODE
                       ? xmlSearchNs(element->doc, element->parent, ns->prefix)
                       : nullptr;
    if (above != nullptr && xmlStrEqual(above->href, ns->href)) {
      *link = ns->next;
      ns->next = nullptr;
      replacements.emplace(ns, above);
    } else {
      link = &ns->next;
    }
  }
}

bool IsNamespace(const xmlNs* ns) { return ns != nullptr && ns->href != nullptr && ns->href[0] != 0; }

// Whether a default namespace (other than xmlns="") is in scope at the
// element, its own declarations included, given what its parent passes on.
bool DefaultInScope(const xmlNode* element, bool fromParent) {
  for (const xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next) {
    if (ns->prefix == nullptr) return IsNamespace(ns);
  }
  return fromParent;
}

// Visits every element of top's subtree in document order, without
// recursion, in time linear in its size. visit(element, defaultInScope)
// learns whether a default namespace is in scope at the element and returns
// the same for the element's content.
template <typename Visit>
void VisitElements(xmlNode* top, Visit visit) {
  xmlNode* parent = top->parent;
  bool fromParent = parent != nullptr && parent->type == XML_ELEMENT_NODE &&
                    IsNamespace(xmlSearchNs(parent->doc, parent, nullptr));
  std::vector<bool> open;  // what each element on the way down was given by its parent
  xmlNode* node = top;
  for (;;) {
    if (node->type == XML_ELEMENT_NODE) {
      bool forContent = visit(node, DefaultInScope(node, fromParent));
      if (node->children != nullptr) {
        open.push_back(fromParent);
        fromParent = forContent;
        node = node->children;
        continue;
      }
    }
    while (node != top && node->next == nullptr) {
      node = node->parent;
      fromParent = open.back();
      open.pop_back();
    }
    if (node == top) return;
    node = node->next;
  }
}

// An element without a namespace where a default one is in scope gets
// xmlns="", below which none is. Returns what is in scope for its content.
bool UndeclareDefault(xmlNode* element, bool defaultInScope) {
  static const xmlChar kNoNamespace[] = "";
  if (element->ns != nullptr || !defaultInScope) return defaultInScope;
  xmlNewNs(element, kNoNamespace, nullptr);
  return false;
}

}  // namespace

void UndeclareDefaultWhereNeeded(xmlNode* top) { VisitElements(top, UndeclareDefault); }

void ReconcilePlaced(xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return;
  // libxml2's own reconciliation is not used: it may bind a name to another
  // prefix of the same URI, which would change qualified names.
  Replacements replacements;
  VisitElements(node, [&replacements](xmlNode* element, bool defaultInScope) {
    if (element->nsDef != nullptr) DropRepeatedDeclarations(element, replacements);
    if (!replacements.empty()) {
      element->ns = Replaced(element->ns, replacements);
      for (xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        attribute->ns = Replaced(attribute->ns, replacements);
      }
    }
    return UndeclareDefault(element, defaultInScope);
  });
  for (const auto& [dropped, kept] : replacements) xmlFreeNs(dropped);
}

bool InDocumentTree(const xmlNode* node) {
  while (node->parent != nullptr) node = node->parent;
  return node->type == XML_DOCUMENT_NODE;
}

namespace {

struct Declaration {
  xmlNs* own;
  xmlNs* above;  // an equal declaration in scope above the element, or null
  bool used = false;
};

// Points a name at the declaration that replaces its own, or notes that the
// name still needs the element's declaration.
void Rebind(xmlNs*& ns, std::vector<Declaration>& declarations) {
  if (ns == nullptr) return;
  for (Declaration& declaration : declarations) {
    if (declaration.own != ns) continue;
    if (declaration.above != nullptr) {
      ns = declaration.above;
    } else {
      declaration.used = true;
    }
    return;
  }
}

}  // namespace

void RemoveDeclarations(xmlNode* element) {
  if (element->type != XML_ELEMENT_NODE || element->nsDef == nullptr) return;
  xmlNode* parent = element->parent;
  bool hasScopeAbove = parent != nullptr && parent->type == XML_ELEMENT_NODE;
  std::vector<Declaration> declarations;
  for (xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next) {
    xmlNs* above = hasScopeAbove ? xmlSearchNs(element->doc, parent, ns->prefix) : nullptr;
    if (above != nullptr && !xmlStrEqual(above->href, ns->href)) above = nullptr;
    declarations.push_back({ns, above});
  }

  // Every name of the subtree, without recursion; entity references are not
  // entered, their children belong to the entity's declaration.
  xmlNode* node = element;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      Rebind(node->ns, declarations);
      for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        Rebind(attribute->ns, declarations);
      }
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != element && node->next == nullptr) node = node->parent;
    if (node == element) break;
    node = node->next;
  }

  // Keep, in their order, the declarations that a name still needs and
  // nothing above replaces; free the rest.
  xmlNs* kept = nullptr;
  xmlNs* keptLast = nullptr;
  for (Declaration& declaration : declarations) {
    declaration.own->next = nullptr;
    if (declaration.above == nullptr && declaration.used) {
      if (keptLast != nullptr) {
        keptLast->next = declaration.own;
      } else {
        kept = declaration.own;
      }
      keptLast = declaration.own;
    } else {
      xmlFreeNs(declaration.own);
    }
  }
  element->nsDef = kept;
  UndeclareDefaultWhereNeeded(element);
}

}  // namespace inkweave::xml::detail
