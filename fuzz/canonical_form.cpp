/*
 * Writes a tree as one string by walking it depth first, straight over the tree's records and
 * indices. AppendNode and AppendChildren call each other, so the recursion goes as deep as the
 * nesting, and both add to the same output string. A record starts on a new line with a mark of
 * its kind, which lets a plain string comparison tell two trees apart.
 */
#include "canonical_form.h"

#include "xml/internal.h"
#include "xml/tree.h"

namespace inkweave::fuzz {

namespace {

using xml::detail::AttributeRecord;
using xml::detail::Index;
using xml::detail::kNone;
using xml::detail::NodeRecord;
using xml::detail::NodeType;
using xml::detail::Tree;

// A name in a namespace becomes {uri}prefix:local, so the same URI under another prefix counts as
// a difference.
void AppendName(std::string& out, const Tree& tree, Index name, Index ns) {
  if (ns != kNone) {
    out += '{';
    out += tree.UriOf(ns);
    out += '}';
    out += tree.PrefixOf(ns);
    out += ':';
  }
  out += tree.Name(name);
}

// An attribute's value as the document holds it: texts, and entity
// references by name ("&#38;" stands for "&").
void AppendAttributeValue(std::string& out, const AttributeRecord& attribute) {
  std::string_view value = attribute.Value();
  // Without references the value is literal, and an "&#38;" in it stays as it is.
  if (!attribute.HasReferences()) {
    out += value;
    return;
  }
  for (std::size_t at = 0; at < value.size();) {
    if (value.compare(at, 5, "&#38;") == 0) {
      out += '&';
      // Skips the whole reference so that its result is not read again: "&#38;#38;" gives "&#38;",
      // not "&".
      at += 5;
      continue;
    }
    out += value[at++];
  }
}

void AppendNode(std::string& out, const Tree& tree, Index node);

void AppendChildren(std::string& out, const Tree& tree, Index first) {
  bool inText = false;
  for (Index child = first; child != kNone; child = tree.Node(child).Next) {
    if (tree.Type(child) == NodeType::Text) {
      std::string_view text = tree.Text(child);
      // Leaves inText alone, so "a", "", "b" still give one "#text ab".
      if (text.empty()) continue;  // no text: nothing a reader sees
      if (!inText) out += "\n#text ";
      inText = true;
      out += text;
      continue;
    }
    inText = false;
    AppendNode(out, tree, child);
  }
}

void AppendNode(std::string& out, const Tree& tree, Index node) {
  const NodeRecord& record = tree.Node(node);
  switch (tree.Type(node)) {
    case NodeType::Element:
      out += "\n<";
      AppendName(out, tree, tree.LocalNameOf(node), tree.NamespaceOf(node));
      // Attributes keep their stored order, so a reordering shows as a difference.
      for (Index at = tree.FirstAttribute(node); at != kNone; at = tree.Attribute(at).Next) {
        const AttributeRecord& attribute = tree.Attribute(at);
        if (attribute.IsDeclaration()) continue;
        out += "\n@";
        AppendName(out, tree, attribute.Name, attribute.Ns);
        out += '=';
        AppendAttributeValue(out, attribute);
      }
      AppendChildren(out, tree, record.FirstChild);
      // The end mark keeps a child apart from a following sibling.
      out += "\n>";
      break;
    // Reached only for a text the walk starts from, since AppendChildren writes the texts below an
    // element.
    case NodeType::Text:
      out += "\n#text ";
      out += tree.Text(node);
      break;
    case NodeType::CData:
      out += "\n#cdata ";
      out += tree.Text(node);
      break;
    case NodeType::Comment:
      out += "\n#comment ";
      out += tree.Text(node);
      break;
    case NodeType::ProcessingInstruction:
      out += "\n#pi ";
      out += tree.Name(record.Named.Name);
      out += ' ';
      out += tree.Text(node);
      break;
    case NodeType::EntityReference:
      out += "\n#entity ";
      out += tree.Name(record.Named.Name);
      break;
    default: out += "\n#node " + std::to_string(static_cast<int>(tree.Type(node))); break;
  }
}

}  // namespace

std::string CanonicalForm(xml::Node node) {
  std::string out;
  if (node) AppendNode(out, xml::detail::Handles::TreeOf(*node.OwnerDocument()), xml::detail::Handles::IndexOf(node));
  return out;
}

std::string CanonicalDocument(xml::Document& document) {
  std::string out;
  const Tree& tree = xml::detail::Handles::TreeOf(document);
  for (Index child = tree.Node(xml::detail::kDocumentNode).FirstChild; child != kNone; child = tree.Node(child).Next) {
    if (tree.Type(child) != NodeType::DocumentType) AppendNode(out, tree, child);
  }
  return out;
}

}  // namespace inkweave::fuzz
