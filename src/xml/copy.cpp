// Copies of subtrees: within a tree, with the namespace declarations that
// the copy's names need gathered at its top, and from another tree as they
// are.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "xml/internal.h"
#include "xml/walk.h"

namespace inkweave::xml::detail {

namespace {

// Binds a copied name to the declaration of its prefix in the copy's scope,
// which holds every prefix the copy uses.
Index BindInCopy(const Tree& tree, Index ns, Index copy) {
  // These two are the same in any scope, so they pass through without a search.
  if (ns == kNone || ns == kXmlDeclaration) return ns;
  Index found = tree.FindInScope(copy, tree.Attribute(ns).Name);
  // The search goes by prefix. With no declaration of that prefix in scope, the copy keeps the one
  // the original is bound to.
  return found != kNone ? found : ns;
}

void CopyAttributes(Tree& tree, Index original, Index copy, const std::vector<Index>& addedAtTop) {
  AttributeAppender list(tree, copy);
  // Declarations first, so that the element's own name finds them.
  for (Index at = tree.FirstAttribute(original); at != kNone; at = tree.Attribute(at).Next) {
    // Taken by value, because NewAttribute adds to the same tree while the record is still being
    // read.
    AttributeRecord source = tree.Attribute(at);
    if (!source.IsDeclaration()) continue;
    // Only the flag bits go over; the size bits are masked out, as the value passed beside them
    // brings its own length.
    list.Append(
        tree.NewAttribute(source.Name, kNone, source.Value(), source.SizeAndFlags & ~AttributeRecord::kSizeMask));
  }
  // No prefix comes twice here: DeclarationsForCopy leaves out those the top element declares
  // itself.
  for (Index declaration : addedAtTop) {
    AttributeRecord source = tree.Attribute(declaration);
    list.Append(tree.NewAttribute(source.Name, kNone, source.Value(), AttributeRecord::kDeclaration));
  }
  tree.Bind(copy, BindInCopy(tree, tree.NamespaceOf(original), copy));
  // A second pass, since an attribute's prefix may be one of those just added.
  for (Index at = tree.FirstAttribute(original); at != kNone; at = tree.Attribute(at).Next) {
    AttributeRecord source = tree.Attribute(at);
    if (source.IsDeclaration()) continue;
    Index ns = BindInCopy(tree, source.Ns, copy);
    list.Append(tree.NewAttribute(source.Name, ns, source.Value(), source.SizeAndFlags & ~AttributeRecord::kSizeMask));
  }
}

// A copy of one node without its children. Texts are copied too: a copy
// costs the memory it would cost written out, so that copying without bound
// runs out of memory rather than into an endless save.
Index CopyNode(Tree& tree, Index original) {
  NodeType type = tree.Type(original);
  switch (type) {
    // Without a namespace for now: CopyAttributes binds the name once the copy has its
    // declarations.
    case NodeType::Element: return tree.NewElement(tree.Qualified(tree.LocalNameOf(original), kNone));
    case NodeType::ProcessingInstruction:
      return tree.NewInstruction(tree.Node(original).Named.Name, tree.Text(original),
                                 tree.InstructionHasData(original));
    case NodeType::Text:
    case NodeType::CData:
    case NodeType::Comment: return tree.NewText(type, tree.Text(original));
    default: return tree.NewNamed(type, tree.Node(original).Named.Name);
  }
}

}  // namespace

// Walks the subtree with a stack of the prefixes declared on the way down, and gathers one
// declaration for each prefix used where that stack lacks it. Say p and q are declared above top,
// top uses p, its first child declares and uses q, and its second child uses q. The first child
// adds nothing; leaving it cuts the stack from 1 back to 0, so the second child adds the outer q,
// and the result is p, q.
std::vector<Index> DeclarationsForCopy(const Tree& tree, Index top) {
  std::vector<Index> needed;
  std::vector<Index> declaredOnPath;  // prefixes declared by the open elements
  std::vector<std::size_t> marks;
  auto declared = [&](Index prefix) {
    return std::find(declaredOnPath.begin(), declaredOnPath.end(), prefix) != declaredOnPath.end() ||
           std::any_of(needed.begin(), needed.end(), [&](Index at) { return tree.Attribute(at).Name == prefix; });
  };
  auto need = [&](Index element, Index ns) {
    if (ns == kNone || ns == kXmlDeclaration || declared(tree.Attribute(ns).Name)) return;
    // What the element sees for the prefix now goes before the declaration its name was bound to.
    Index inScope = tree.FindInScope(element, tree.Attribute(ns).Name);
    needed.push_back(inScope != kNone ? inScope : ns);
  };
  for (TreeWalk walk(tree, top); walk.Next();) {
    Index element = walk.Node();
    if (!tree.IsElement(element)) continue;
    if (!walk.Entering()) {
      declaredOnPath.resize(marks.back());
      marks.pop_back();
      continue;
    }
    marks.push_back(declaredOnPath.size());
    // Stops at the first plain attribute, so it relies on declarations standing first in the list,
    // the order CopyAttributes keeps.
    for (Index at = tree.FirstAttribute(element); at != kNone && tree.Attribute(at).IsDeclaration();
         at = tree.Attribute(at).Next) {
      declaredOnPath.push_back(tree.Attribute(at).Name);
    }
    need(element, tree.NamespaceOf(element));
    for (Index at = tree.FirstAttribute(element); at != kNone; at = tree.Attribute(at).Next) {
      if (!tree.Attribute(at).IsDeclaration()) need(element, tree.Attribute(at).Ns);
    }
  }
  return needed;
}

Index CopySubtree(Tree& tree, Index node) {
  // Gathered before any node is copied, as the top copy takes them with its own attributes.
  const std::vector<Index> addedAtTop = DeclarationsForCopy(tree, node);
  std::vector<Index> parents;
  Index top = kNone;
  for (TreeWalk walk(tree, node); walk.Next();) {
    Index original = walk.Node();
    if (!walk.Entering()) {
      parents.pop_back();
      continue;
    }
    Index copy = CopyNode(tree, original);
    if (parents.empty()) {
      top = copy;
    } else {
      // Linked before its attributes are copied: BindInCopy looks for prefixes from the copy
      // upwards through its parents.
      tree.AppendChild(parents.back(), copy);
    }
    if (tree.IsElement(original)) {
      CopyAttributes(tree, original, copy, copy == top ? addedAtTop : std::vector<Index>());
    }
    // Texts and other leaves are pushed too, since the walk leaves every node it enters and each
    // leaving pops one.
    parents.push_back(copy);
  }
  return top;
}

// An Index means something only in its own tree, so names are interned anew and declarations go
// through a map from source to copy. Unlike CopySubtree, it adds no declarations at the top.
Index CopyFromOtherTree(Tree& tree, const Tree& source, Index node) {
  std::unordered_map<Index, Index> declarations{{kXmlDeclaration, kXmlDeclaration}};
  auto mapped = [&declarations](Index ns) {
    auto found = declarations.find(ns);
    // A declaration outside the copied subtree is not in the map, so a name bound to it ends up
    // with no namespace.
    return found == declarations.end() ? kNone : found->second;
  };
  std::vector<Index> parents;
  Index top = kNone;
  for (TreeWalk walk(source, node); walk.Next();) {
    Index original = walk.Node();
    if (!walk.Entering()) {
      parents.pop_back();
      continue;
    }
    const NodeRecord& from = source.Node(original);
    NodeType type = source.Type(original);
    Index copy;
    switch (type) {
      case NodeType::Element:
        copy = tree.NewElement(tree.Qualified(tree.Intern(source.Name(source.LocalNameOf(original))), kNone));
        break;
      case NodeType::EntityReference:
      case NodeType::DocumentType: copy = tree.NewNamed(type, tree.Intern(source.Name(from.Named.Name))); break;
      case NodeType::ProcessingInstruction:
        copy = tree.NewInstruction(tree.Intern(source.Name(from.Named.Name)), source.Text(original),
                                   source.InstructionHasData(original));
        break;
      default: copy = tree.NewText(type, source.Text(original)); break;
    }
    if (type == NodeType::Element) {
      AttributeAppender list(tree, copy);
      for (Index at = source.FirstAttribute(original); at != kNone; at = source.Attribute(at).Next) {
        const AttributeRecord& attribute = source.Attribute(at);
        Index name = tree.Intern(source.Name(attribute.Name));
        Index added = tree.NewAttribute(name, attribute.IsDeclaration() ? kNone : mapped(attribute.Ns),
                                        attribute.Value(), attribute.SizeAndFlags & ~AttributeRecord::kSizeMask);
        // Entered as the list is read, so an attribute finds its own element's declarations only
        // if they come before it.
        if (attribute.IsDeclaration()) declarations[at] = added;
        list.Append(added);
      }
      // After the loop, because the element's name may use a prefix declared on the element
      // itself.
      tree.Bind(copy, mapped(source.NamespaceOf(original)));
    }
    if (parents.empty()) {
      top = copy;
    } else {
      // Linking can wait until here, as the names were bound through the map and not by a search
      // up the tree.
      tree.AppendChild(parents.back(), copy);
    }
    parents.push_back(copy);
  }
  return top;
}

}  // namespace inkweave::xml::detail
