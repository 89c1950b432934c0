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

// A declaration taken off a placed element, and the equal one in scope that
// its names now use.
struct Replacement {
  xmlNs* dropped;
  xmlNs* kept;
};

xmlNs* Replaced(xmlNs* ns, const std::vector<Replacement>& replacements) {
  for (const Replacement& replacement : replacements) {
    if (replacement.dropped == ns) return replacement.kept;
  }
  return ns;
}

// Drops the element's declarations that the scope above it already makes:
// the same prefix bound to the same URI.
void DropRepeatedDeclarations(xmlNode* element, std::vector<Replacement>& replacements) {
  xmlNs** link = &element->nsDef;
  while (*link != nullptr) {
    xmlNs* ns = *link;
    xmlNs* above = element->parent != nullptr && element->parent->type == XML_ELEMENT_NODE
                       ? xmlSearchNs(element->doc, element->parent, ns->prefix)
                       : nullptr;
    if (above != nullptr && xmlStrEqual(above->href, ns->href)) {
      *link = ns->next;
      ns->next = nullptr;
      replacements.push_back({ns, above});
    } else {
      link = &ns->next;
    }
  }
}

}  // namespace

void UndeclareDefaultWhereNeeded(xmlNode* top) {
  static const xmlChar kNoNamespace[] = "";
  xmlNode* node = top;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      if (node->ns == nullptr) {
        const xmlNs* inScope = xmlSearchNs(node->doc, node, nullptr);
        if (inScope != nullptr && inScope->href != nullptr && inScope->href[0] != 0) {
          xmlNewNs(node, kNoNamespace, nullptr);
        }
      }
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != top && node->next == nullptr) node = node->parent;
    if (node == top) break;
    node = node->next;
  }
}

void ReconcilePlaced(xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return;
  // One walk of the subtree, without recursion. libxml2's own reconciliation
  // is not used: it may bind a name to another prefix of the same URI, which
  // would change qualified names.
  std::vector<Replacement> replacements;
  xmlNode* current = node;
  while (current != nullptr) {
    if (current->type == XML_ELEMENT_NODE) {
      if (current->nsDef != nullptr) DropRepeatedDeclarations(current, replacements);
      if (!replacements.empty()) {
        current->ns = Replaced(current->ns, replacements);
        for (xmlAttr* attribute = current->properties; attribute != nullptr; attribute = attribute->next) {
          attribute->ns = Replaced(attribute->ns, replacements);
        }
      }
      if (current->children != nullptr) {
        current = current->children;
        continue;
      }
    }
    while (current != node && current->next == nullptr) current = current->parent;
    if (current == node) break;
    current = current->next;
  }
  for (const Replacement& replacement : replacements) xmlFreeNs(replacement.dropped);
  UndeclareDefaultWhereNeeded(node);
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
