// The tree's links after every kind of insertion and removal: parents,
// first and last children, sibling links both ways and counts, checked over
// the whole tree after each step of a table of changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xml/document.h"

namespace inkweave::xml {
namespace {

// More children than any step makes: a walk that gets this far is caught
// in a loop.
constexpr std::size_t kMostChildren = 100;

// Every child names node as its parent; walking forward from the first child
// and backward from the last gives the same children; the first has no
// previous sibling and the last no next one; ChildCount, ChildAt and IndexOf
// agree with the walk. The same below each child.
void ExpectLinksWhole(Node node, const std::string& step) {
  std::vector<Node> forward;
  for (Node child = node.FirstChild(); child; child = child.NextSibling()) {
    forward.push_back(child);
    ASSERT_LE(forward.size(), kMostChildren) << step << ": the next links loop";
  }
  std::vector<Node> backward;
  for (Node child = node.LastChild(); child; child = child.PreviousSibling()) {
    backward.push_back(child);
    ASSERT_LE(backward.size(), kMostChildren) << step << ": the previous links loop";
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward) << step << ": below " << node.QualifiedName();
  EXPECT_EQ(node.HasChildNodes(), !forward.empty()) << step;
  EXPECT_EQ(node.ChildCount(), forward.size()) << step;
  EXPECT_FALSE(node.FirstChild() && node.FirstChild().PreviousSibling()) << step;
  EXPECT_FALSE(node.LastChild() && node.LastChild().NextSibling()) << step;
  std::size_t index = 0;
  for (Node child = node.FirstChild(); child; child = child.NextSibling(), ++index) {
    EXPECT_EQ(child.Parent(), node) << step << ": child " << index << " of " << node.QualifiedName();
    EXPECT_EQ(node.ChildAt(index), child) << step;
    EXPECT_EQ(node.IndexOf(child), index) << step;
    ExpectLinksWhole(child, step);
  }
}

struct Step {
  const char* Name;
  std::function<void(Document&)> Change;
  const char* Markup;  // the root's, after the change
};

NewNode Element(Document& doc, const char* name) { return doc.CreateElement(name, ""); }

TEST(XmlLinks, EveryInsertionAndRemovalKeepsTheLinksWhole) {
  Document doc;
  doc.LoadFromBytes("<r><a/><b><c/><d/></b><e/></r>");
  auto root = [&doc] { return doc.Root(); };
  auto named = [&doc](const char* name) {
    for (Node top = doc.Root();;) {  // the child of the root, or of b, with that name
      if (Node found = top.FirstChildNamed(name)) return found;
      top = top.FirstChildNamed("b");
    }
  };
  const std::vector<Step> steps = {
      {"remove the last child", [&](Document&) { named("e").Remove(); }, "<r><a/><b><c/><d/></b></r>"},
      {"remove the last child of an inner element", [&](Document&) { named("d").Remove(); }, "<r><a/><b><c/></b></r>"},
      {"remove an only child", [&](Document&) { named("c").Remove(); }, "<r><a/><b/></r>"},
      {"append to an empty element", [&](Document& d) { named("b").AppendChild(Element(d, "f")); },
       "<r><a/><b><f/></b></r>"},
      {"insert before the first child", [&](Document& d) { named("a").InsertBefore(Element(d, "g")); },
       "<r><g/><a/><b><f/></b></r>"},
      {"insert after the last child", [&](Document& d) { named("b").InsertAfter(Element(d, "h")); },
       "<r><g/><a/><b><f/></b><h/></r>"},
      {"insert after a middle child", [&](Document& d) { named("a").InsertAfter(Element(d, "i")); },
       "<r><g/><a/><i/><b><f/></b><h/></r>"},
      {"insert before a middle child", [&](Document& d) { named("b").InsertBefore(Element(d, "j")); },
       "<r><g/><a/><i/><j/><b><f/></b><h/></r>"},
      {"remove the first child", [&](Document&) { named("g").Remove(); }, "<r><a/><i/><j/><b><f/></b><h/></r>"},
      {"remove a middle child", [&](Document&) { named("j").Remove(); }, "<r><a/><i/><b><f/></b><h/></r>"},
      {"replace the last child", [&](Document& d) { named("h").ReplaceWith(Element(d, "k")); },
       "<r><a/><i/><b><f/></b><k/></r>"},
      {"replace the first child", [&](Document& d) { named("a").ReplaceWith(Element(d, "l")); },
       "<r><l/><i/><b><f/></b><k/></r>"},
      {"replace an only child", [&](Document& d) { named("f").ReplaceWith(Element(d, "m")); },
       "<r><l/><i/><b><m/></b><k/></r>"},
      {"append a copy that has children", [&](Document&) { root().AppendChild(named("b").DeepCopy()); },
       "<r><l/><i/><b><m/></b><k/><b><m/></b></r>"},
      {"replace the last child with another document's root",
       [&](Document&) {
         Document other;
         other.LoadFromBytes("<n><o/><p/></n>");
         root().LastChild().ReplaceWithRootOf(other);
       },
       "<r><l/><i/><b><m/></b><k/><n><o/><p/></n></r>"},
      {"remove the last child of the moved root", [&](Document&) { root().LastChild().LastChild().Remove(); },
       "<r><l/><i/><b><m/></b><k/><n><o/></n></r>"},
      {"remove the last child of an unplaced copy, then place it",
       [&](Document& d) {
         NewNode copy = named("b").DeepCopy();
         copy.Get().AppendElement("q");
         copy.Get().LastChild().Remove();
         copy.Get().AppendChild(Element(d, "s"));
         ExpectLinksWhole(copy.Get(), "the unplaced copy");
         named("k").InsertBefore(std::move(copy));
       },
       "<r><l/><i/><b><m/></b><b><m/><s/></b><k/><n><o/></n></r>"},
      {"remove every child, the last first",
       [&](Document&) {
         while (Node last = root().LastChild()) last.Remove();
       },
       "<r/>"},
      {"append text to the emptied root", [&](Document&) { root().AppendText("t"); }, "<r>t</r>"},
      {"append after the text", [&](Document& d) { root().AppendChild(Element(d, "u")); }, "<r>t<u/></r>"},
      {"remove the first of two", [&](Document&) { root().FirstChild().Remove(); }, "<r><u/></r>"},
  };
  ExpectLinksWhole(doc.Root().Parent(), "as loaded");
  for (const Step& step : steps) {
    step.Change(doc);
    ExpectLinksWhole(doc.Root().Parent(), step.Name);
    ASSERT_EQ(doc.Root().Markup(), step.Markup) << step.Name;
  }
}

}  // namespace
}  // namespace inkweave::xml
