// The one walk over a subtree that every pass of the XML layer uses, with
// the events of NodeWalk (document.h) on the records themselves: nodes in
// document order, each entered, then its children walked, then left (a node
// without children is left right after it is entered). No recursion, so
// depth costs no stack. The links it follows (FirstChild, Next, Parent) may
// not change while it walks them.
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

  // Moves to the next event; false once the top has been left.
  bool Next() {
    if (!started_) {
      started_ = true;
      node_ = top_;
      entering_ = true;
      return true;
    }
    if (node_ == kNone) return false;
    if (entering_) {
      Index child = skip_ ? kNone : tree_.Node(node_).FirstChild;
      skip_ = false;
      if (child == kNone) {
        entering_ = false;
      } else {
        node_ = child;
      }
      return true;
    }
    if (node_ == top_) return Finish();
    Index next = tree_.Node(node_).Next;
    if (next != kNone) {
      node_ = next;
      entering_ = true;
    } else {
      node_ = tree_.Node(node_).Parent;
    }
    return true;
  }

  Index Node() const { return node_; }
  // True on entering the node, false on leaving it.
  bool Entering() const { return entering_; }
  // On entering a node: its children are passed over; it is left next.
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
