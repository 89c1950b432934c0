#include "canonical_form.h"

#include <libxml/tree.h>

namespace inkweave::fuzz {

namespace {

const char* Text(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

void AppendName(std::string& out, const xmlChar* name, const xmlNs* ns) {
  if (ns != nullptr) {
    out += '{';
    out += Text(ns->href);
    out += '}';
    out += Text(ns->prefix);
    out += ':';
  }
  out += Text(name);
}

// An attribute's value as its children hold it: texts, and entity references
// by name.
void AppendAttributeValue(std::string& out, const xmlAttr* attribute) {
  for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
    if (part->type == XML_ENTITY_REF_NODE) {
      out += '&';
      out += Text(part->name);
      out += ';';
    } else {
      out += Text(part->content);
    }
  }
}

void AppendNode(std::string& out, const xmlNode* node);

void AppendChildren(std::string& out, const xmlNode* first) {
  bool inText = false;
  for (const xmlNode* child = first; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE) {
      if (child->content == nullptr || child->content[0] == 0) continue;  // no text: nothing a reader sees
      if (!inText) out += "\n#text ";
      inText = true;
      out += Text(child->content);
      continue;
    }
    inText = false;
    AppendNode(out, child);
  }
}

void AppendNode(std::string& out, const xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
      out += "\n<";
      AppendName(out, node->name, node->ns);
      for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        out += "\n@";
        AppendName(out, attribute->name, attribute->ns);
        out += '=';
        AppendAttributeValue(out, attribute);
      }
      AppendChildren(out, node->children);
      out += "\n>";
      break;
    case XML_TEXT_NODE:
      out += "\n#text ";
      out += Text(node->content);
      break;
    case XML_CDATA_SECTION_NODE:
      out += "\n#cdata ";
      out += Text(node->content);
      break;
    case XML_COMMENT_NODE:
      out += "\n#comment ";
      out += Text(node->content);
      break;
    case XML_PI_NODE:
      out += "\n#pi ";
      out += Text(node->name);
      out += ' ';
      out += Text(node->content);
      break;
    case XML_ENTITY_REF_NODE:
      out += "\n#entity ";
      out += Text(node->name);
      break;
    default:
      out += "\n#node " + std::to_string(node->type);
      break;
  }
}

}  // namespace

std::string CanonicalForm(xml::Node node) {
  std::string out;
  if (node) AppendNode(out, node.Raw());
  return out;
}

std::string CanonicalDocument(xml::Document& document) {
  std::string out;
  for (const xmlNode* child = document.Raw()->children; child != nullptr; child = child->next) {
    if (child->type != XML_DTD_NODE) AppendNode(out, child);
  }
  return out;
}

}  // namespace inkweave::fuzz
