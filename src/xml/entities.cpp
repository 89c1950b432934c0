// Entity references in the tree: finding them, and expanding them in
// attribute values. The entities themselves stay declared in libxml2's
// document that holds the type declaration.
#include <libxml/entities.h>

#include "base/utf8.h"
#include "xml/internal.h"
#include "xml/walk.h"

namespace inkweave::xml::detail {

namespace {

// Nesting of entities within entities followed when a value is expanded; the
// parser has already refused deeper or larger expansions.
constexpr int kMaxNesting = 40;

// The names of the entity references in an attribute value that has any.
template <typename Visit>
bool VisitValueReferences(std::string_view value, Visit visit) {
  for (std::size_t at = value.find('&'); at != std::string_view::npos; at = value.find('&', at + 1)) {
    std::size_t end = value.find(';', at);
    if (end == std::string_view::npos) return false;
    if (value[at + 1] != '#' && visit(value.substr(at + 1, end - at - 1))) return true;
  }
  return false;
}

// Appends the text with character references decoded and entity references
// replaced by their entities' texts in turn; an undeclared entity adds nothing.
void Expand(std::string& out, std::string_view text, xmlDoc* entities, int nesting) {
  std::size_t start = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', start)) {
    std::size_t end = text.find(';', at);
    if (end == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    std::string name(text.substr(at + 1, end - at - 1));
    start = end + 1;
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      AppendUtf8(out, static_cast<char32_t>(std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10)));
      continue;
    }
    const xmlChar* key = reinterpret_cast<const xmlChar*>(name.c_str());
    xmlEntity* entity = entities != nullptr ? xmlGetDocEntity(entities, key) : xmlGetPredefinedEntity(key);
    if (entity == nullptr || entity->content == nullptr || nesting >= kMaxNesting) continue;
    std::string_view content(reinterpret_cast<const char*>(entity->content));
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
      out.append(content);
    } else {
      Expand(out, content, entities, nesting + 1);
    }
  }
  out.append(text.substr(start));
}

}  // namespace

std::string FindEntityReference(const Tree& tree, Index top, const EntityReferenceTest& test) {
  std::string found;
  auto check = [&](std::string_view name) {
    if (!test(name)) return false;
    found = std::string(name);
    return true;
  };
  for (TreeWalk walk(tree, top); walk.Next();) {
    if (!walk.Entering()) continue;
    Index node = walk.Node();
    NodeType type = tree.Type(node);
    if (type == NodeType::EntityReference && check(tree.Name(tree.Node(node).Named.Name))) return found;
    if (type != NodeType::Element) continue;
    for (Index at = tree.FirstAttribute(node); at != kNone; at = tree.Attribute(at).Next) {
      const AttributeRecord& attribute = tree.Attribute(at);
      if (attribute.HasReferences() && VisitValueReferences(attribute.Value(), check)) return found;
    }
  }
  return found;
}

std::string ExpandedValue(const Tree& tree, const AttributeRecord& attribute) {
  if (!attribute.HasReferences()) return std::string(attribute.Value());
  std::string out;
  Expand(out, attribute.Value(), tree.Entities(), 0);
  return out;
}

}  // namespace inkweave::xml::detail
