// The whitespace rule applied after every load: a text node that holds only
// blanks is layout between block elements and goes, except inside the
// elements where a blank separates words ("<emphasis>one</emphasis>
// <strong>two</strong>" must keep its blank).
#include <array>
#include <cstring>

#include "platform/xml_internal.h"

namespace inkweave::xml::detail {

namespace {

bool KeepsBlankText(const xmlNode* parent) {
  static constexpr std::array<const char*, 14> kInline = {
      "p",   "v", "subtitle",      "text-author", "td",  "th",  "strong",
      "emphasis", "style", "a", "strikethrough", "sub", "sup", "code"};
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE || parent->name == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(parent->name);
  for (const char* kept : kInline) {
    if (std::strcmp(name, kept) == 0) return true;
  }
  return false;
}

bool IsBlank(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// Element and document nodes are walked into; entity references are not,
// since their children belong to the entity's declaration.
bool WalksInto(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE;
}

// Drops the node when it is a blank text node that does not matter.
bool DropIfBlank(xmlNode* node) {
  if (node == nullptr || node->type != XML_TEXT_NODE || !IsBlank(node->content) || KeepsBlankText(node->parent)) {
    return false;
  }
  xmlUnlinkNode(node);
  xmlFreeNode(node);
  return true;
}

}  // namespace

void DropFinishedBlankText(xmlNode* parent) {
  if (parent != nullptr && parent->type == XML_ELEMENT_NODE) DropIfBlank(parent->last);
}

void DropBlankText(xmlDoc* doc) {
  // Depth-first, without recursion: the next node is the first child, else
  // the next sibling of the nearest ancestor that has one.
  xmlNode* top = reinterpret_cast<xmlNode*>(doc);
  xmlNode* node = top->children;
  while (node != nullptr) {
    xmlNode* next = node->next;
    xmlNode* parent = node->parent;
    if (DropIfBlank(node)) {
      if (next != nullptr) {
        node = next;
        continue;
      }
      node = parent;
    } else if (WalksInto(node) && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node != top && node->next == nullptr) node = node->parent;
    if (node == nullptr || node == top) break;
    node = node->next;
  }
}

}  // namespace inkweave::xml::detail
