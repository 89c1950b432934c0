// Linking nodes into a tree and keeping its namespaces sound: placed
// subtrees are bound to the declarations in scope at their new place, and
// declarations can be taken off an element without losing what they bind.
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

// libxml2's option to drop declarations that repeat one in scope; its name is
// private to libxml2.
constexpr int kRemoveRedundantDeclarations = 1;

void ReconcilePlaced(xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return;
  // Walks the placed subtree once and the ancestors of its place once.
  xmlDOMWrapReconcileNamespaces(nullptr, node, kRemoveRedundantDeclarations);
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
}

}  // namespace inkweave::xml::detail
