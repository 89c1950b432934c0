// Node handles: names, attributes, values, navigation by index and by link,
// changes, and the document's changed state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "xml/document.h"
#include "xml/internal.h"
#include "xml/walk.h"

namespace inkweave::xml {
namespace {

// Exercises handles on small documents: reading names, attributes and values, moving between
// nodes, changing the tree, and walking it with NodeWalk, ForEachChildFromLast and the layer's own
// TreeWalk. Nodes in the tree are reached through Node handles, while new and copied ones belong
// to a NewNode until they are placed. Refused changes are checked twice, by the exception and by
// the document staying as it was. The changed state is followed throughout: changes to the tree
// set it, while reads and work on unplaced nodes do not.
constexpr const char* kSample =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE r [<!ENTITY e \"ent\">]>\n"
    "<r xmlns=\"urn:d\" xmlns:l=\"urn:l\" l:role=\"x\" id=\"1\" empty=\"\">"
    "<p>text</p><p><![CDATA[cdata]]></p><p/><p>a<b>b</b></p><p>&e;</p><p>x&e;</p>"
    "<!--note--><?target data?><l:link l:href=\"#n\"/>"
    "</r>";

// Positions in kSample: 0 holds a text, 1 a CDATA section, 2 nothing, 3 text and an element, 4 an
// entity reference, 5 text and a reference; 6 is the comment, 7 the processing instruction and 8
// the prefixed link. The tests below use these numbers directly.
Node Child(Document& doc, std::size_t index) { return doc.Root().ChildAt(index); }

TEST(XmlNode, NamesOfEveryKindOfNode) {
  Document doc;
  doc.LoadFromBytes(kSample);
  struct Case {
    // A handle with the kind and the two names it must report. Kinds without a name of their own
    // give a fixed one starting with "#", the same for both names, and only a prefixed element has
    // two that differ.
    Node Subject;
    NodeKind Kind;
    const char* Qualified;
    const char* Local;
  };
  Node cdataParent = Child(doc, 1);
  for (const Case& c : {
           Case{doc.Root(), NodeKind::Element, "r", "r"},
           Case{Child(doc, 0).FirstChild(), NodeKind::Text, "#text", "#text"},
           Case{cdataParent.FirstChild(), NodeKind::CData, "#cdata-section", "#cdata-section"},
           Case{Child(doc, 4).FirstChild(), NodeKind::EntityReference, "e", "e"},
           Case{Child(doc, 6), NodeKind::Comment, "#comment", "#comment"},
           Case{Child(doc, 7), NodeKind::ProcessingInstruction, "target", "target"},
           Case{Child(doc, 8), NodeKind::Element, "l:link", "link"},
       }) {
    EXPECT_EQ(c.Subject.Kind(), c.Kind) << c.Qualified;
    EXPECT_EQ(c.Subject.QualifiedName(), c.Qualified);
    EXPECT_EQ(c.Subject.LocalName(), c.Local);
    EXPECT_TRUE(c.Subject.HasName(c.Qualified));
    EXPECT_EQ(c.Subject.IsElement(), c.Kind == NodeKind::Element);
  }
  Node link = Child(doc, 8);
  // HasName compares the whole qualified name. The local part alone, a name one character short
  // and one that is a character too long each fail, so a comparison of beginnings would be caught
  // here.
  EXPECT_FALSE(link.HasName("link"));
  EXPECT_FALSE(link.HasName("l:lin"));
  EXPECT_FALSE(link.HasName("l:linkx"));
  EXPECT_EQ(link.NamespaceUri(), "urn:l");
  EXPECT_EQ(doc.Root().NamespaceUri(), "urn:d");
  // A text is in no namespace, even below an element whose default namespace is urn:d.
  EXPECT_EQ(Child(doc, 0).FirstChild().NamespaceUri(), "");
}

TEST(XmlNode, AttributeListHoldsDeclarationsFirstThenAttributesInOrder) {
  Document doc;
  doc.LoadFromBytes(kSample);
  Node root = doc.Root();
  std::vector<std::pair<std::string, std::string>> seen;
  // The visitor returns false to go on and true to stop. It is given views, and the pairs in the
  // list make strings of their own from them, so the list does not depend on the views staying
  // valid.
  root.VisitAttributes([&](std::string_view name, std::string_view value) {
    seen.emplace_back(name, value);
    return false;
  });
  std::vector<std::pair<std::string, std::string>> expected = {
      {"xmlns", "urn:d"}, {"xmlns:l", "urn:l"}, {"l:role", "x"}, {"id", "1"}, {"empty", ""}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(root.AttributeCount(), 5u);

  // The visit ends when the visitor says so.
  int visits = 0;
  // The second attribute visited is xmlns:l, where the visitor returns true, so three of the five
  // are left out and the count stops at 2.
  root.VisitAttributes([&](std::string_view name, std::string_view) {
    ++visits;
    return name == "xmlns:l";
  });
  EXPECT_EQ(visits, 2);

  struct Case {
    const char* Name;
    bool Present;
    // An attribute with an empty value and a missing one both give no value. HasAttribute tells
    // them apart: "empty" is present without a value, "missing" is not present.
    std::optional<std::string> Value;
  };
  for (const Case& c :
       {Case{"xmlns", true, "urn:d"}, Case{"xmlns:l", true, "urn:l"}, Case{"l:role", true, "x"},
        Case{"role", false, std::nullopt}, Case{"id", true, "1"}, Case{"empty", true, std::nullopt},
        Case{"missing", false, std::nullopt}, Case{"xmlns:q", false, std::nullopt}, Case{"ID", false, std::nullopt}}) {
    // Lookup goes by the exact qualified name: "role" does not find l:role, and "ID" does not find
    // id. Declarations are found like other attributes, by "xmlns" or "xmlns:l".
    EXPECT_EQ(root.HasAttribute(c.Name), c.Present) << c.Name;
    EXPECT_EQ(root.AttributeValue(c.Name), c.Value) << c.Name;
  }
  // Text nodes have no attributes.
  EXPECT_EQ(Child(doc, 0).FirstChild().AttributeCount(), 0u);
  EXPECT_FALSE(Child(doc, 0).FirstChild().HasAttribute("id"));
}

TEST(XmlNode, SetAttributeCreatesOrReplacesLiterally) {
  Document doc;
  doc.LoadFromBytes("<r xmlns:l=\"urn:l\"><a l:href=\"#1\" name=\"x\"/></r>");
  Node a = doc.Root().FirstChild();
  // Replacing keeps the attribute in its place, whereas a name not there yet is added at the end,
  // as the saved order href, name, info-type shows.
  a.SetAttribute("name", "y");
  // The value is taken as plain text, not as markup. It reads back just as given, and the escapes
  // for the ampersand, angle brackets and quotes appear only in the saved bytes.
  a.SetAttribute("info-type", "a&b <c> \"d\"");
  a.SetAttribute("l:href", "#2");
  EXPECT_EQ(a.AttributeValue("info-type"), "a&b <c> \"d\"");
  EXPECT_EQ(doc.SaveToBytes(),
            "<r xmlns:l=\"urn:l\"><a l:href=\"#2\" name=\"y\" info-type=\"a&amp;b &lt;c&gt; &quot;d&quot;\"/></r>\n");
  EXPECT_THROW(a.FirstChild().SetAttribute("x", "y"), XmlNodeError);  // an empty handle
}

// Child is the position in kSample, Value what Value() returns and Fails whether it throws. An
// empty element gives no value without failing, so both fields are needed to tell the two outcomes
// apart.
struct ValueCase {
  std::size_t Child;
  std::optional<std::string> Value;
  bool Fails;
  bool TextElement;
};

TEST(XmlNode, ValuesOfElementsAndTheirErrors) {
  Document doc;
  doc.LoadFromBytes(kSample);
  //                 text        CDATA         empty            mixed         entity only    text+entity
  for (const ValueCase& c : {ValueCase{0, "text", false, true}, ValueCase{1, "cdata", false, false},
                             ValueCase{2, std::nullopt, false, false}, ValueCase{3, std::nullopt, true, false},
                             ValueCase{4, std::nullopt, true, false}, ValueCase{5, std::nullopt, true, false}}) {
    Node element = Child(doc, c.Child);
    // Having a value and being a text element are different things: the paragraph with a CDATA
    // section gives "cdata" but is no text element, and an empty one is none either.
    EXPECT_EQ(element.IsTextElement(), c.TextElement) << c.Child;
    if (c.Fails) {
      // Caught by hand because the message is checked too. The ADD_FAILURE is reached only if
      // Value() returned instead of throwing.
      try {
        element.Value();
        ADD_FAILURE() << c.Child;
      } catch (const XmlNodeError& e) {
        EXPECT_STREQ(e.what(), "Element does not contain a single text node");
      }
      // SetValue refuses the same contents that Value does: writing one text over mixed content or
      // an entity reference would lose the other nodes.
      EXPECT_THROW(element.SetValue("x"), XmlNodeError) << c.Child;
    } else {
      EXPECT_EQ(element.Value(), c.Value) << c.Child;
    }
  }
  EXPECT_EQ(Child(doc, 0).FirstChild().Value(), "text");
  EXPECT_EQ(Child(doc, 6).Value(), "note");
  // The value of a processing instruction is what follows its target: "data" out of "target data".
  EXPECT_EQ(Child(doc, 7).Value(), "data");
  // The refused SetValue calls above must not have marked the document as changed.
  EXPECT_FALSE(doc.Modified());
}

TEST(XmlNode, SetValueReplacesTheTextOrGivesOne) {
  Document doc;
  doc.LoadFromBytes("<r><p>old</p><p><![CDATA[old]]></p><p/><p/><p>old</p></r>");
  Child(doc, 0).SetValue("new & <text>");
  // The CDATA section stays one and only its content changes, as the saved text shows; it is not
  // turned into an ordinary text.
  Child(doc, 1).SetValue("new");
  Child(doc, 2).SetValue("1");
  // An empty value on an empty element adds no text node, so the element has no children
  // afterwards and is saved as an empty tag. The "1" given to its neighbour does create a text.
  Child(doc, 3).SetValue("");
  Child(doc, 4).FirstChild().SetValue("changed");
  EXPECT_EQ(doc.SaveToBytes(),
            "<r><p>new &amp; &lt;text&gt;</p><p><![CDATA[new]]></p><p>1</p><p/><p>changed</p></r>\n");
  EXPECT_TRUE(Child(doc, 2).IsTextElement());
  EXPECT_FALSE(Child(doc, 3).HasChildNodes());
  EXPECT_TRUE(doc.Modified());
}

TEST(XmlNode, NavigationByIndexFollowsChangesAtOnce) {
  Document doc;
  doc.LoadFromBytes("<r><a/><b/><c/></r>");
  Node root = doc.Root();
  // This handle is kept through all the insertions and removals below. Its index changes with its
  // surroundings, while the node it names stays the same.
  Node b = root.ChildAt(1);
  EXPECT_EQ(root.ChildCount(), 3u);
  EXPECT_EQ(root.IndexOf(b), 1u);
  // A position past the end gives an empty handle, not an exception, and so does a name that no
  // child has.
  EXPECT_FALSE(root.ChildAt(3));
  EXPECT_EQ(root.FirstChildNamed("c"), root.LastChild());
  EXPECT_FALSE(root.FirstChildNamed("d"));

  // The order becomes a, x, b, c, moving b from 1 to 2. Removing a then takes it back to 1.
  root.FirstChild().InsertAfter(doc.CreateElement("x", ""));
  EXPECT_EQ(root.IndexOf(b), 2u);
  root.FirstChild().Remove();
  EXPECT_EQ(root.IndexOf(b), 1u);
  EXPECT_EQ(root.ChildAt(0).QualifiedName(), "x");
  // The root is not among its own children, so there is no index to return.
  EXPECT_FALSE(root.IndexOf(doc.Root()));
  EXPECT_EQ(b.PreviousSibling().QualifiedName(), "x");
  EXPECT_EQ(b.NextSibling().QualifiedName(), "c");
  EXPECT_FALSE(root.LastChild().NextSibling());
  EXPECT_EQ(b.Parent(), root);

  // The children are now w, x, b, c with b at 2; the v put directly before b makes it 3.
  root.FirstChild().InsertBefore(doc.CreateElement("w", ""));
  EXPECT_EQ(root.FirstChild().QualifiedName(), "w");
  EXPECT_EQ(root.IndexOf(b), 2u);
  b.InsertBefore(doc.CreateElement("v", ""));
  EXPECT_EQ(b.PreviousSibling().QualifiedName(), "v");
  EXPECT_EQ(root.IndexOf(b), 3u);

  // A node keeps its identity while it stays in the document.
  Node again = root.ChildAt(3);
  EXPECT_TRUE(again == b);
}

TEST(XmlNode, EntityReferencesShowNoChildren) {
  Document doc;
  doc.LoadFromBytes(kSample);
  // The entity e is declared with the text "ent", but the reference does not show that text as a
  // child. It counts as having none, and it takes none either.
  Node reference = Child(doc, 4).FirstChild();
  EXPECT_FALSE(reference.HasChildNodes());
  EXPECT_FALSE(reference.FirstChild());
  EXPECT_FALSE(reference.LastChild());
  EXPECT_EQ(reference.ChildCount(), 0u);
  EXPECT_THROW(reference.AppendChild(doc.CreateElement("x", "")), XmlNodeError);
}

TEST(XmlNode, ChangesPlaceNodesWithoutFormattingOrMerging) {
  Document doc;
  doc.LoadFromBytes("<r><p>one<a>1</a>two</p></r>");
  Node paragraph = doc.Root().FirstChild();
  Node link = paragraph.ChildAt(1);
  // Copied before the changes, the copy of "one" goes behind "two". The children are then "one",
  // the link, "two" and "one" again, which makes the four counted below.
  NewNode copy = paragraph.FirstChild().DeepCopy();
  Node text = paragraph.LastChild().InsertAfter(std::move(copy));
  // Two text nodes side by side stay two nodes, and the handle stays good.
  EXPECT_EQ(paragraph.ChildCount(), 4u);
  EXPECT_EQ(text.Value(), "one");
  // Replacing keeps the count at four; the end element and the two appended texts make seven. In
  // the saved text "two" and "one" run together as "twoone", so only the count shows that they are
  // separate nodes.
  Node replaced = link.ReplaceWith(doc.CreateElement("style", ""));
  replaced.SetAttribute("name", "n");
  paragraph.AppendChild(doc.CreateElement("end", ""));
  Node slash = paragraph.AppendText(" / ");
  Node blank = paragraph.AppendText(" ");
  EXPECT_EQ(paragraph.ChildCount(), 7u);
  EXPECT_EQ(slash.Value(), " / ");
  // The appended blank is a node of its own after the " / ", neither merged into it nor dropped
  // for being only white space.
  EXPECT_EQ(blank.PreviousSibling(), slash);
  EXPECT_EQ(doc.SaveToBytes(), "<r><p>one<style name=\"n\"/>twoone<end/> /  </p></r>\n");
  EXPECT_THROW(text.AppendText("x"), XmlNodeError);  // a text holds no children
}

TEST(XmlNode, PlacingNeedsAnUnplacedNodeOfTheSameDocument) {
  Document doc;
  doc.LoadFromBytes("<r><a/></r>");
  Document other;
  other.LoadFromBytes("<s/>");
  // The new node belongs to the other document, so this one refuses it. An empty NewNode, which
  // holds nothing to place, is refused the same way.
  EXPECT_THROW(doc.Root().AppendChild(other.CreateElement("x", "")), XmlNodeError);
  EXPECT_THROW(doc.Root().AppendChild(NewNode()), XmlNodeError);
  // A document has one root element, so nothing goes before or after it, and it cannot be replaced
  // through its handle either.
  EXPECT_THROW(doc.Root().InsertAfter(doc.CreateElement("x", "")), XmlNodeError);  // beside the root
  EXPECT_THROW(doc.Root().InsertBefore(doc.CreateElement("x", "")), XmlNodeError);
  EXPECT_THROW(doc.Root().ReplaceWith(doc.CreateElement("x", "")), XmlNodeError);
  EXPECT_THROW(doc.Root().FirstChild().FirstChild().Remove(), XmlNodeError);  // an empty handle
  // The text is the same as loaded: none of the refused calls left a part of its change behind.
  EXPECT_EQ(doc.SaveToBytes(), "<r><a/></r>\n");
}

TEST(XmlNode, UnplacedNodesAreFreedWithTheirOwner) {
  Document doc;
  doc.LoadFromBytes("<r><p>text<b>bold</b></p></r>");
  {
    NewNode copy = doc.Root().FirstChild().DeepCopy();
    // The copy now has three children, the text, the b and this one, while the paragraph it was
    // made from keeps its two.
    copy.Get().AppendElement("extra");
    NewNode element = doc.CreateElement("e", "urn:e");
    element = std::move(copy);  // the element is freed here, the copy now
    // Ownership passes on by move, so only one holder at a time frees the node. The holder moved
    // from gives an empty handle, and the three children are found under the new one.
    NewNode moved(std::move(element));
    EXPECT_FALSE(element.Get());
    EXPECT_EQ(moved.Get().ChildCount(), 3u);
    // Removing an unplaced node leaves it to its holder, to be placed still.
    moved.Get().Remove();
    // Unlike the node the holder owns, a child of it does go when removed: the extra element is
    // gone and two children remain.
    moved.Get().LastChild().Remove();
    EXPECT_EQ(moved.Get().ChildCount(), 2u);
    // Created right after the extra element was freed and never placed. The markup of the copy
    // must read the same with this new element beside it.
    NewNode other = doc.CreateElement("other", "");
    EXPECT_EQ(moved.Get().Markup(), "<p>text<b>bold</b></p>");
  }
  EXPECT_EQ(doc.SaveToBytes(), "<r><p>text<b>bold</b></p></r>\n");
  // Copying, appending, moving and removing all happened outside the tree, so the document does
  // not count as changed.
  EXPECT_FALSE(doc.Modified());
}

// Handles come from documents and other handles only: a record's number
// cannot be made into one.
static_assert(!std::is_constructible_v<Node, Document*, detail::Index>);
static_assert(!std::is_constructible_v<NewNode, Document*, detail::Index>);
// A NewNode frees its node when it goes out of scope. If one could be made from a plain handle, a
// node still in the tree could be freed under it.
static_assert(!std::is_constructible_v<NewNode, Node>);

// Place gets the holder by reference and uses it twice: for a handle to a node inside the copy,
// and as the node to be placed there.
struct LoopCase {
  const char* Name;
  // Places the unplaced copy somewhere inside itself.
  std::function<Node(NewNode&)> Place;
};

TEST(XmlNode, ANodeIsNeverPlacedInsideItself) {
  Document doc;
  doc.LoadFromBytes("<r><p>one<b>two</b></p></r>");
  const std::vector<LoopCase> cases = {
      {"appended to itself", [](NewNode& copy) { return copy.Get().AppendChild(std::move(copy)); }},
      {"appended to its child", [](NewNode& copy) { return copy.Get().LastChild().AppendChild(std::move(copy)); }},
      {"appended below its child",
       [](NewNode& copy) { return copy.Get().LastChild().AppendElement("i").AppendChild(std::move(copy)); }},
      {"put after its child", [](NewNode& copy) { return copy.Get().FirstChild().InsertAfter(std::move(copy)); }},
      {"put before its child", [](NewNode& copy) { return copy.Get().LastChild().InsertBefore(std::move(copy)); }},
      {"put in its child's place", [](NewNode& copy) { return copy.Get().FirstChild().ReplaceWith(std::move(copy)); }},
      {"put in its grandchild's place",
       [](NewNode& copy) { return copy.Get().LastChild().FirstChild().ReplaceWith(std::move(copy)); }},
  };
  for (const LoopCase& c : cases) {
    NewNode copy = doc.Root().FirstChild().DeepCopy();
    // Taken before the attempt, because Place moves from the holder. The checks afterwards go
    // through this handle and so do not rely on what the holder has left.
    const Node held = copy.Get();
    // Recorded in a flag so that the assertion after the try block can end the test before
    // anything walks the copy.
    bool refused = false;
    try {
      c.Place(copy);
    } catch (const XmlNodeError& e) {
      refused = true;
      EXPECT_STREQ(e.what(), "The node cannot be placed inside itself") << c.Name;
    }
    // Walking a node placed inside itself would never end.
    ASSERT_TRUE(refused) << c.Name;
    // The copy stays unplaced, and a walk over it ends.
    EXPECT_FALSE(held.Parent()) << c.Name;
    const std::string markup = held.Markup();
    // Only the beginning and the end are compared, because the case that goes below the child
    // first appends an i element to the b. That addition succeeds and stays when the placing is
    // refused, so there the copy has the i after "two".
    EXPECT_TRUE(markup.starts_with("<p>one<b>two") && markup.ends_with("</b></p>")) << c.Name << ": " << markup;
  }
  EXPECT_EQ(doc.SaveToBytes(), "<r><p>one<b>two</b></p></r>\n");
  EXPECT_FALSE(doc.Modified());
}

// Builds without NDEBUG stamp every handle: one kept past the removal of its
// node fails at its next use, also once the node's record holds another node
// or the document was loaded again; release builds check nothing.
TEST(XmlNode, AHandleToARemovedNodeIsCaughtInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "a release build keeps no stamps";
#else
  Document doc;
  doc.LoadFromBytes("<r><a>x</a><b/><c/></r>");
  Node a = doc.Root().FirstChild();
  // This text is never removed by itself: it goes along with its parent, and its handle has to be
  // refused just the same.
  Node text = a.FirstChild();
  Node b = a.NextSibling();
  Node c = doc.Root().LastChild();
  a.Remove();
  // Since the new element takes over a freed record, the record's number alone would lead an old
  // handle to a live node. The stamp is what tells the two apart.
  Node reused = doc.Root().AppendElement("d");  // takes a freed record
  Node replaced = b.ReplaceWith(doc.CreateElement("e", ""));
  const std::vector<std::pair<const char*, Node>> stale = {
      {"removed", a}, {"removed with its parent", text}, {"replaced", b}};
  for (auto [name, handle] : stale) {
    // Changes through a handle that names the wrong node could tie the tree
    // in a knot: they are tried only once reading is refused.
    ASSERT_THROW(handle.QualifiedName(), XmlNodeError) << name;
    EXPECT_THROW(handle.Kind(), XmlNodeError) << name;
    EXPECT_THROW(handle.NextSibling(), XmlNodeError) << name;
    EXPECT_THROW(handle.AppendElement("x"), XmlNodeError) << name;
    EXPECT_THROW(handle.Remove(), XmlNodeError) << name;
  }
  EXPECT_EQ(reused.QualifiedName(), "d");
  EXPECT_EQ(replaced.QualifiedName(), "e");
  // After a is removed and d appended, the children are b, c, d; the e then takes the place of b.
  // The refused calls through stale handles added and removed nothing.
  EXPECT_EQ(doc.SaveToBytes(), "<r><e/><c/><d/></r>\n");

  // Created before the second load and placed after it: a node that was never in the tree is also
  // tied to the load it was made in.
  NewNode unplaced = doc.CreateElement("f", "");
  doc.LoadFromBytes("<r><a/><b/><c/></r>");
  EXPECT_THROW(c.QualifiedName(), XmlNodeError) << "a node of the earlier load";
  EXPECT_THROW(doc.Root().AppendChild(std::move(unplaced)), XmlNodeError) << "an unplaced node of the earlier load";
  EXPECT_EQ(doc.SaveToBytes(), "<r><a/><b/><c/></r>\n");
#endif
}

// Change makes one kind of change to a freshly loaded document. A new document is used for each,
// since one that already counts as modified would hide a call that fails to set the state.
struct ChangeCase {
  const char* Name;
  std::function<void(Document&)> Change;
};

TEST(XmlNode, EveryChangeSetsTheChangedStateAndNothingElseDoes) {
  // The paragraph declares l: itself, which gives RemoveNamespaceDeclarations something to work
  // on. Its link still uses that prefix and the root does not bind it, yet the call is expected to
  // count as a change.
  const char* book = "<r xmlns=\"urn:d\"><d><c>1</c></d><p xmlns:l=\"urn:l\">text<a l:href=\"#n\">1</a></p></r>";
  std::vector<ChangeCase> changes = {
      {"SetAttribute", [](Document& d) { d.Root().FirstChild().SetAttribute("x", "y"); }},
      {"SetValue on an element", [](Document& d) { d.Root().FirstChild().FirstChild().SetValue("2"); }},
      {"SetValue on a text", [](Document& d) { d.Root().LastChild().FirstChild().SetValue("t"); }},
      {"AppendChild", [](Document& d) { d.Root().AppendChild(d.CreateElement("x", "urn:d")); }},
      {"InsertAfter", [](Document& d) { d.Root().FirstChild().InsertAfter(d.Root().FirstChild().DeepCopy()); }},
      {"InsertBefore", [](Document& d) { d.Root().FirstChild().InsertBefore(d.Root().FirstChild().DeepCopy()); }},
      {"ReplaceWith", [](Document& d) { d.Root().FirstChild().ReplaceWith(d.CreateElement("x", "urn:d")); }},
      {"Remove", [](Document& d) { d.Root().FirstChild().Remove(); }},
      {"AppendElement", [](Document& d) { d.Root().AppendElement("x"); }},
      {"AppendText", [](Document& d) { d.Root().AppendText("x"); }},
      {"RemoveNamespaceDeclarations", [](Document& d) { d.Root().LastChild().RemoveNamespaceDeclarations(); }},
      {"ReplaceWithRootOf",
       [](Document& d) {
         Document fragment;
         fragment.LoadFromBytes("<x/>");
         d.Root().FirstChild().ReplaceWithRootOf(fragment);
       }},
  };
  for (const ChangeCase& c : changes) {
    Document doc;
    doc.LoadFromBytes(book);
    // The document was only loaded so far, which leaves the state clear, as the reads at the end
    // of this test confirm; the one call made here has to set it.
    c.Change(doc);
    EXPECT_TRUE(doc.Modified()) << c.Name;
  }

  // Reads, copies, markup, new unplaced nodes and work on them leave it clear.
  Document doc;
  doc.LoadFromBytes(book);
  Node root = doc.Root();
  root.FirstChild().FirstChild().Value();
  root.AttributeValue("xmlns");
  root.LastChild().Markup();
  root.ChildAt(1).IndexOf(root.LastChild());
  doc.SaveToBytes();
  NewNode fresh = doc.CreateElement("style", "urn:d");
  fresh.Get().SetAttribute("name", "notes");
  fresh.Get().AppendElement("strong").SetValue("[");
  fresh.Get().AppendText(" ");
  // The node appended to is itself unplaced, so even placing a copy of the document's own content
  // changes nothing in the tree.
  fresh.Get().AppendChild(root.LastChild().DeepCopy());
  root.LastChild().ChildAt(1).RemoveNamespaceDeclarations();  // declares nothing: no change
  EXPECT_FALSE(doc.Modified());
}

// The events of a walk as "+name" on entering and "-name" on leaving, a
// text by its value.
std::string Events(NodeWalk& walk, const std::function<void(NodeWalk&)>& act = nullptr) {
  std::string events;
  while (walk.Next()) {
    Node node = walk.Current();
    events += (walk.Entering() ? "+" : "-") + (node.IsElement() ? node.QualifiedName() : node.Value().value_or(""));
    events += ' ';
    if (act) act(walk);
  }
  return events;
}

TEST(XmlNodeWalk, EntersAndLeavesEveryNodeInEitherDirection) {
  Document doc;
  doc.LoadFromBytes("<r><a>x<b/></a><c>y</c></r>");
  NodeWalk forward(doc.Root());
  EXPECT_EQ(Events(forward), "+r +a +x -x +b -b -a +c +y -y -c -r ");
  // Backward turns round the order of the children only: a node is still entered before its
  // children and left after them, so r comes first and last in both directions.
  NodeWalk backward(doc.Root(), NodeWalk::Direction::Backward);
  EXPECT_EQ(Events(backward), "+r +c +y -y -c +a +b -b +x -x -a -r ");
  // A walk over one node stays below it.
  NodeWalk inner(doc.Root().FirstChild());
  EXPECT_EQ(Events(inner), "+a +x -x +b -b -a ");
  NodeWalk skipping(doc.Root());
  EXPECT_EQ(Events(skipping,
                   [](NodeWalk& walk) {
                     // Skipping leaves out what is below the node but not the event for leaving
                     // it, so "+a" is followed directly by "-a". The walk has to be told while it
                     // is entering the node, before it goes down.
                     if (walk.Entering() && walk.Current().HasName("a")) walk.SkipChildren();
                   }),
            "+r +a -a +c +y -y -c -r ");
}

// The XML layer's own walk over records gives the events NodeWalk gives,
// skipped children included.
TEST(XmlNodeWalk, TheLayersOwnWalkHasTheSameEvents) {
  Document doc;
  doc.LoadFromBytes("<r><a>x<b/></a><c>y<d><e/>z</d></c><f/></r>");
  // The layer's walk gives record numbers, which the public constructors do not accept. Handles
  // makes a Node from one here, so both walks describe their nodes in the same words.
  auto name = [&doc](detail::Index index) {
    Node node = detail::Handles::MakeNode(&doc, index);
    return node.IsElement() ? node.QualifiedName() : node.Value().value_or("");
  };
  // The names cover a skip at several depths: below r nothing but its own two events remains, d
  // lies inside another element, and e has no children, so skipping there changes nothing.
  for (std::string skipped : {"", "a", "d", "e", "r"}) {
    NodeWalk walk(doc.Root());
    const std::string expected = Events(walk, [&](NodeWalk& w) {
      if (w.Entering() && w.Current().IsElement() && w.Current().HasName(skipped)) w.SkipChildren();
    });
    std::string events;
    const detail::Tree& tree = detail::Handles::TreeOf(doc);
    // The walk is made over the tree and the number of its root, and runs until Next returns
    // false. The skip is given right after the entering event, just as in the walk it is compared
    // with.
    for (detail::TreeWalk own(tree, detail::Handles::IndexOf(doc.Root())); own.Next();) {
      events += (own.Entering() ? "+" : "-") + name(own.Node()) + ' ';
      if (own.Entering() && tree.IsElement(own.Node()) && name(own.Node()) == skipped) own.SkipChildren();
    }
    EXPECT_EQ(events, expected) << "skipping below " << skipped;
  }
}

// Each child is handed on once, from the last, as the walk leaves it: it may
// be removed, replaced, or have nodes put after it.
TEST(XmlNodeWalk, ChildrenFromTheLastMayBeChangedAsTheyAreHandedOn) {
  Document doc;
  doc.LoadFromBytes("<r><a/><k><a/></k><m>t</m><d/></r>");
  std::string seen;
  // Children come as d, m, k, a. The d is removed, k becomes n with a z behind it, and y goes in
  // before a. None of the new nodes is handed on, and neither is the a inside k, which is a
  // grandchild.
  ForEachChildFromLast(doc.Root(), [&](Node child) {
    seen += child.QualifiedName() + ' ';
    if (child.HasName("d")) {
      child.Remove();
    } else if (child.HasName("k")) {
      // The z has to go in first: once k is replaced, its handle no longer names a node in the
      // tree and nothing can be placed beside it.
      child.InsertAfter(doc.CreateElement("z", ""));
      child.ReplaceWith(doc.CreateElement("n", ""));
    } else if (child.HasName("a")) {
      child.InsertBefore(doc.CreateElement("y", ""));
    }
  });
  EXPECT_EQ(seen, "d m k a ");
  EXPECT_EQ(doc.SaveToBytes(), "<r><y/><a/><n/><z/><m>t</m></r>\n");

  int calls = 0;
  // Child 1 is now the a, since the y was put before it; it is empty, so the function is not
  // called.
  ForEachChildFromLast(doc.Root().ChildAt(1), [&calls](Node) { ++calls; });
  EXPECT_EQ(calls, 0) << "an element without children has none to hand on";
}

TEST(XmlNodeWalk, GoesOnWhenTheNodeItLeavesIsReplacedOrRemoved) {
  Document doc;
  doc.LoadFromBytes("<r><k/><a><d/><k/></a><d/><b/></r>");
  // Going backwards: a "d" is removed as it is left, a "k" replaced by an
  // "n" with an "m" after it.
  NodeWalk walk(doc.Root(), NodeWalk::Direction::Backward);
  EXPECT_EQ(Events(walk,
                   [&doc](NodeWalk& w) {
                     Node node = w.Current();
                     // Changes are made on leaving only. By then the walk is finished with the
                     // node's children, and going backward it continues with the sibling before,
                     // so the n and m put in or after the node's place are not visited.
                     if (w.Entering()) return;
                     if (node.HasName("d")) {
                       node.Remove();
                     } else if (node.HasName("k")) {
                       // The m goes behind k before n replaces it, which gives n, m in the saved
                       // text. The other way round, the insertion would need a handle to a node
                       // already gone.
                       node.InsertAfter(doc.CreateElement("m", ""));
                       node.ReplaceWith(doc.CreateElement("n", ""));
                     }
                   }),
            "+r +b -b +d -d +a +k -k +d -d -a +k -k -r ");
  EXPECT_EQ(doc.SaveToBytes().substr(doc.SaveToBytes().find("<r>")), "<r><n/><m/><a><n/><m/></a><b/></r>\n");

  // A node removed with the one the walk was to go on with: it goes on
  // where it is told.
  doc.LoadFromBytes("<r><x/><h/><k/><y/></r>");
  // Going backward from k the next node would be h, which is about to be removed together with k.
  NodeWalk told(doc.Root(), NodeWalk::Direction::Backward);
  EXPECT_EQ(Events(told,
                   [](NodeWalk& w) {
                     Node node = w.Current();
                     if (w.Entering() || !node.HasName("k")) return;
                     Node holder = node.PreviousSibling();
                     // This names h as the node to go on after, so x comes next and h has no
                     // events of its own. It is called while h is still in the tree, as its place
                     // among the siblings is what leads to x.
                     w.GoOnAfter(holder);
                     holder.Remove();
                     node.Remove();
                   }),
            "+r +y -y +k -k +x -x -r ");
  EXPECT_EQ(doc.SaveToBytes().substr(doc.SaveToBytes().find("<r>")), "<r><x/><y/></r>\n");
}

}  // namespace
}  // namespace inkweave::xml
