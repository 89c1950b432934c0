// The one walk over a subtree that every pass of the XML layer uses: nodes
// in document order, each entered before its children and, when it has any,
// left after the last of them. No recursion, so depth costs no stack.
//
//   for (TreeWalk walk(tree, top); walk.Next();) {
//     if (walk.Entering()) ... else ...   // walk.Node()
//   }
#pragma once

#include "xml/tree.h"

namespace inkweave::xml::detail {

class TreeWalk {
 public:
  TreeWalk(const Tree& tree, Index top) : tree_(tree), top_(top) {}

  // Moves to the next event; false once the walk is over.
  bool Next() {
    if (!started_) {
      started_ = true;
      node_ = top_;
      entering_ = true;
      return true;
    }
    if (node_ == kNone) return false;
    if (entering_ && !skip_) {
      Index child = tree_.Node(node_).FirstChild;
      if (child != kNone) {
        node_ = child;
        return true;
      }
    }
    skip_ = false;
    if (node_ == top_) return Finish();
    Index next = tree_.Node(node_).Next;
    if (next != kNone) {
      node_ = next;
      entering_ = true;
      return true;
    }
    node_ = tree_.Node(node_).Parent;
    entering_ = false;
    return true;
  }

  Index Node() const { return node_; }
  // True on entering the node, false on leaving it after its children.
  bool Entering() const { return entering_; }
  // On entering a node: its children are passed over, and it is not left.
  void SkipChildren() { skip_ = true; }

 private:
  bool Finish() {
    node_ = kNone;
    return false;
  }

  const Tree& tree_;
  Index top_;
  Index node_ = kNone;
  bool started_ = false;
  bool entering_ = true;
  bool skip_ = false;
};

}  // namespace inkweave::xml::detail
