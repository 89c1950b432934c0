// Namespaces across changes: created elements, copies, markup that parses
// alone, and a root element carried over from another document.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/exceptions.h"
#include "xml/document.h"

namespace inkweave::xml {
namespace {

// Loads small documents from literals, changes them through Node and NewNode handles, and compares
// the saved text, names and namespace URIs with what is expected. A Book owns the document under
// test; created elements and deep copies start out unplaced and are moved into it. Fragments are
// loaded into a second Document, and their root is then moved across. The recurring rule is that a
// name keeps its prefix and URI wherever it goes: a declaration is added where the new place lacks
// it and left out where it would only repeat one above.
constexpr const char* kFb2 = "http://www.gribuser.ru/xml/fictionbook/2.0";
constexpr const char* kXlink = "http://www.w3.org/1999/xlink";

// The shape matters as much as the names, since Book picks its nodes by position: the description
// is child 0, the main body child 1 and the notes body the last. In the note's section the title
// is child 0, so the paragraph with the second link is ChildAt(1).
constexpr const char* kBook =
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
    "<description><title-info/></description>"
    "<body><section><p>Text <a l:href=\"#n1\" type=\"note\">[1]</a> more</p></section></body>"
    "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title>"
    "<p>One <a l:href=\"#n2\">[2]</a></p><empty-line/><p>Two</p></section></body>"
    "</FictionBook>";

// How often the text occurs in the saved document.
int Count(const std::string& text, const std::string& what) {
  // The search goes on one character after each hit. What is asked for decides what is counted:
  // "xmlns=" finds default declarations, while "xmlns" finds prefixed ones such as xmlns:l as
  // well, so kBook itself gives 1 for the first and 2 for the second.
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A loaded document together with handles to the places the tests change. The handles belong to
// Doc, so they are taken after the load, and one of them goes stale once its node is replaced or
// removed.
struct Book {
  Document Doc;
  Node Root, Description, Paragraph, Link, NoteSection;
  explicit Book(const char* text = kBook) {
    Doc.LoadFromBytes(text);
    Root = Doc.Root();
    // This compares pointers, not text: it tells the default argument from a text a test passes
    // in. With another text the four handles below stay empty, and such tests navigate from
    // Doc.Root() instead.
    if (text != kBook) return;
    Description = Root.FirstChildNamed("description");
    // Root child 1 is the main body, then its section, then the paragraph, whose children are
    // "Text ", the link and " more"; hence the link at index 1.
    Paragraph = Root.ChildAt(1).FirstChild().FirstChild();
    Link = Paragraph.ChildAt(1);
    NoteSection = Root.LastChild().FirstChild();
  }
};

TEST(XmlNamespaces, CreatedElementsDeclareTheirNamespaceOnlyWhereNothingAboveDoes) {
  Book book;
  // The URI is the one the book's root has as its default, so the element carries its namespace
  // from the start, before it has a place in the tree to inherit one from.
  NewNode mark = book.Doc.CreateElement("custom-info", kFb2);
  EXPECT_EQ(mark.Get().QualifiedName(), "custom-info");
  EXPECT_EQ(mark.Get().NamespaceUri(), kFb2);
  // Placing takes the node over from its NewNode by move. The returned handle is the one to go on
  // with, as the moved-from holder no longer has the node.
  Node placed = book.Description.AppendChild(std::move(mark));
  EXPECT_EQ(placed.NamespaceUri(), kFb2);
  std::string saved = book.Doc.SaveToBytes();
  EXPECT_NE(saved.find("<custom-info/></description>"), std::string::npos) << saved;
  // With the equals sign the root's xmlns:l does not match, so the single hit is the root's own
  // default declaration and the placed element added none.
  EXPECT_EQ(Count(saved, "xmlns="), 1) << saved;

  // Another namespace, or one the root binds to a prefix only, needs its own declaration.
  Book prefixed(
      "<fb:FictionBook xmlns:fb=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><fb:description/></fb:FictionBook>");
  // The root binds this URI to fb: alone. The new element is not renamed to fb:custom-info: it
  // keeps its plain name and gets a default declaration of its own, without which it would be read
  // back with no namespace.
  prefixed.Doc.Root().FirstChild().AppendChild(prefixed.Doc.CreateElement("custom-info", kFb2));
  book.Description.AppendChild(book.Doc.CreateElement("other", "urn:other"));
  EXPECT_EQ(prefixed.Doc.SaveToBytes(),
            "<fb:FictionBook xmlns:fb=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><fb:description>"
            "<custom-info xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"/></fb:description></fb:FictionBook>\n");
  EXPECT_NE(book.Doc.SaveToBytes().find("<other xmlns=\"urn:other\"/>"), std::string::npos);
}

// Where two prefixes lead to one URI, looking a name up by its URI alone could pick the wrong
// prefix. Here the marker is put among names that use fb: and xlink:, while its own content uses
// the default namespace and l:, and each has to stay as written.
TEST(XmlNamespaces, PlacedNamesKeepTheirPrefixWhenTheScopeBindsTheUriTwice) {
  // The root binds the book namespace as the default and as fb:, and
  // the link namespace as l: and xlink:.
  Book book(
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
      "xmlns:fb=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
      "<body><fb:p>a<a xlink:href=\"#n\">1</a></fb:p></body>"
      "<body name=\"notes\"><section id=\"n\"><p>N <a l:href=\"#m\">2</a></p></section></body></FictionBook>");
  Node paragraph = book.Doc.Root().FirstChild().FirstChild();
  NewNode marker = book.Doc.CreateElement("style", kFb2);
  marker.Get().AppendElement("strong");
  // Copies the note paragraph's content, "N " and the link, child by child into the marker while
  // that is still unplaced. DeepCopy leaves the source where it is, so stepping to the next
  // sibling stays valid throughout the loop.
  for (Node child = book.Doc.Root().LastChild().FirstChild().FirstChild().FirstChild(); child;
       child = child.NextSibling()) {
    marker.Get().AppendChild(child.DeepCopy());
  }
  // The last child of the fb:p is its xlink:href link, so the marker lands behind it as the
  // paragraph's new last child.
  Node placed = paragraph.LastChild().InsertAfter(std::move(marker));
  EXPECT_EQ(placed.QualifiedName(), "style");
  EXPECT_EQ(placed.FirstChild().QualifiedName(), "strong");
  EXPECT_EQ(placed.LastChild().QualifiedName(), "a");
  // Attributes are looked up by their qualified name. Had placing turned l: into the equally valid
  // xlink:, this lookup would find nothing, although the URI would be the same.
  EXPECT_EQ(placed.LastChild().AttributeValue("l:href"), "#m");
  std::string saved = book.Doc.SaveToBytes();
  EXPECT_NE(saved.find("<fb:p>a<a xlink:href=\"#n\">1</a><style><strong/>N <a l:href=\"#m\">2</a></style></fb:p>"),
            std::string::npos)
      << saved;
}

TEST(XmlNamespaces, AppendedElementsTakeTheParentsPrefixAndNamespace) {
  Book book("<f:r xmlns:f=\"urn:f\"><f:p/></f:r>");
  // Only a local name is given. The parent is f:p, so the child becomes f:strong in urn:f; a plain
  // "strong" here would be in no namespace, as the root declares no default one.
  Node added = book.Doc.Root().FirstChild().AppendElement("strong");
  EXPECT_EQ(added.QualifiedName(), "f:strong");
  EXPECT_EQ(added.NamespaceUri(), "urn:f");

  // Built up while unplaced, then placed: one structure, no declarations but the root's.
  Book fb2;
  // The marker is put together completely before it is placed. AppendElement hands back the new
  // child, which is why SetValue can be chained to it to give the child its text.
  NewNode marker = fb2.Doc.CreateElement("style", kFb2);
  marker.Get().SetAttribute("name", "notes");
  marker.Get().AppendElement("strong").SetValue(" [");
  Node emphasis = marker.Get().AppendElement("emphasis");
  // ChildAt(1) skips the note's title, and the first child of the paragraph is the text "One ". A
  // copy of a single text brings no names along, so it needs no declarations.
  emphasis.AppendChild(fb2.NoteSection.ChildAt(1).FirstChild().DeepCopy());
  marker.Get().AppendElement("strong").SetValue("]");
  fb2.Link.InsertAfter(std::move(marker));
  std::string saved = fb2.Doc.SaveToBytes();
  EXPECT_NE(saved.find("<a l:href=\"#n1\" type=\"note\">[1]</a><style name=\"notes\"><strong> [</strong>"
                       "<emphasis>One </emphasis><strong>]</strong></style> more"),
            std::string::npos)
      << saved;
  // The two hits are the root's xmlns and xmlns:l. Any declaration left on the style element or
  // inside it would raise the count.
  EXPECT_EQ(Count(saved, "xmlns"), 2) << saved;
}

TEST(XmlNamespaces, CopiedContentKeepsItsNamesWithoutRepeatedDeclarations) {
  Book book;
  // The note's paragraph content, copied into the main body after the reference.
  Node after = book.Link;
  // Moving "after" on to each inserted copy keeps the order of the source. Inserting behind
  // book.Link each time would reverse it, giving the link first and "One " second. The source lies
  // in the notes body, so the insertions do not lengthen the loop.
  for (Node child = book.NoteSection.ChildAt(1).FirstChild(); child; child = child.NextSibling()) {
    after = after.InsertAfter(child.DeepCopy());
  }
  // The first sibling after the reference is now the copied text "One ", and the second is the
  // copied link.
  Node copiedLink = book.Link.NextSibling().NextSibling();
  EXPECT_EQ(copiedLink.QualifiedName(), "a");
  EXPECT_EQ(copiedLink.NamespaceUri(), kFb2);
  EXPECT_EQ(copiedLink.AttributeValue("l:href"), "#n2");
  std::string saved = book.Doc.SaveToBytes();
  // The copied link needs the default namespace and l:, both bound by the root in its new place
  // too, so the count stays at the root's two.
  EXPECT_EQ(Count(saved, "xmlns"), 2) << saved;
  EXPECT_NE(saved.find("[1]</a>One <a l:href=\"#n2\">[2]</a> more"), std::string::npos) << saved;

  // Saved and loaded again, every name reads the same.
  Document again;
  again.LoadFromBytes(saved);
  EXPECT_EQ(again.SaveToBytes(), saved);
}

TEST(XmlNamespaces, CopiesKeepADeclarationThatTheirNewPlaceLacks) {
  // xmlns:l is declared on the notes body only.
  Book book(
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><body><p>x</p></body>"
      "<body xmlns:l=\"http://www.w3.org/1999/xlink\" name=\"notes\"><section id=\"n1\"><p><a "
      "l:href=\"#n2\">2</a></p></section></body>"
      "</FictionBook>");
  Node target = book.Doc.Root().FirstChild().FirstChild();
  // The path runs through the notes body, its section and its paragraph to the link. The
  // declaration of l: sits three levels above the node copied, so the copy has to bring along a
  // binding that is not written on the link itself.
  Node copy = target.AppendChild(book.Doc.Root().LastChild().FirstChild().FirstChild().FirstChild().DeepCopy());
  EXPECT_EQ(copy.AttributeValue("l:href"), "#n2");
  std::string saved = book.Doc.SaveToBytes();
  // The root declares the default namespace for both bodies, so that one is not repeated. Only
  // xmlns:l appears on the copy, since nothing above the target paragraph binds l:.
  EXPECT_NE(saved.find("<p>x<a xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"#n2\">2</a></p>"), std::string::npos)
      << saved;
}

TEST(XmlNamespaces, MarkupParsesAloneWithTheSameNames) {
  Book book;
  // In the book the link carries no declarations. Its markup adds the two its names depend on, the
  // default one for "a" and l: for the href, placed ahead of the ordinary attributes.
  std::string markup = book.Link.Markup();
  EXPECT_EQ(markup,
            "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\" "
            "l:href=\"#n1\" type=\"note\">[1]</a>");

  Document fragment;
  fragment.LoadFromBytes(markup);
  // The parsed fragment must give the same qualified names and URIs as the node in the book. That
  // is what lets markup be stored as plain text and put back later.
  Node root = fragment.Root();
  EXPECT_EQ(root.QualifiedName(), "a");
  EXPECT_EQ(root.NamespaceUri(), kFb2);
  EXPECT_EQ(root.AttributeValue("l:href"), "#n1");
  EXPECT_EQ(root.Value(), "[1]");

  // Markup leaves the book as it was, and a node without names needs no declarations.
  EXPECT_FALSE(book.Doc.Modified());
  EXPECT_EQ(book.Paragraph.FirstChild().Markup(), "Text ");
  EXPECT_EQ(Count(book.Doc.SaveToBytes(), "xmlns"), 2);
}

TEST(XmlNamespaces, MarkupDeclaresWhatNestedNamesUse) {
  Book book(
      "<r xmlns=\"urn:d\" xmlns:l=\"urn:l\" xmlns:m=\"urn:m\" xmlns:unused=\"urn:u\">"
      "<p><a l:href=\"#x\"><m:sup xml:lang=\"ru\">1</m:sup></a></p></r>");
  Node link = book.Doc.Root().FirstChild().FirstChild();
  std::string markup = link.Markup();
  // Declarations are chosen by use, not copied wholesale from the root: the link uses l:, the
  // element inside it uses m:, and no name in the subtree uses the prefix "unused".
  EXPECT_EQ(markup.find("unused"), std::string::npos) << markup;
  Document fragment;
  fragment.LoadFromBytes(markup);
  Node sup = fragment.Root().FirstChild();
  EXPECT_EQ(sup.QualifiedName(), "m:sup");
  EXPECT_EQ(sup.NamespaceUri(), "urn:m");
  // The xml prefix is bound by the XML namespaces standard itself, so the fragment loads with this
  // attribute although nothing declares xml.
  EXPECT_EQ(sup.AttributeValue("xml:lang"), "ru");
}

// Entity references parse only where their entities are declared: the
// markup of a node that has them opens with the document's type declaration,
// and carried back into the document they are the document's own again.
TEST(XmlNamespaces, MarkupWithEntityReferencesParsesAloneAndComesBackTheSame) {
  // The link refers to entities in both places they can occur, "one" inside an attribute value and
  // "two" in its content. The second also refers to the first in its own replacement text, so the
  // markup needs both declarations to load.
  Book book(
      "<!DOCTYPE FictionBook [<!ENTITY one \"first\"><!ENTITY two \"&one; and <b>second</b>\">]>"
      "<FictionBook xmlns=\"urn:d\" xmlns:l=\"urn:l\"><body><p>x<a l:href=\"#n&one;\">&two;</a></p></body>"
      "</FictionBook>");
  const std::string original = book.Doc.SaveToBytes();
  Node paragraph = book.Doc.Root().FirstChild().FirstChild();
  // This text has no entity reference in it, so its markup is the bare text without a type
  // declaration in front, even though the document has one.
  EXPECT_EQ(paragraph.FirstChild().Markup(), "x");

  Document fragment;
  fragment.LoadFromBytes(paragraph.LastChild().Markup());
  // The reference is still a node of its own after the trip through markup. Had loading expanded
  // it, the final comparison with the original, which contains "&two;", would fail.
  EXPECT_EQ(fragment.Root().FirstChild().Kind(), NodeKind::EntityReference);
  // The root of the fragment moves in place of the very link it was made from. Markup gave it
  // declarations that the book already has, so they are taken off before the saved texts are
  // compared.
  Node restored = paragraph.LastChild().ReplaceWithRootOf(fragment);
  restored.RemoveNamespaceDeclarations();
  fragment.LoadFromBytes("<other/>");  // the entities the fragment declared are gone
  EXPECT_EQ(book.Doc.SaveToBytes(), original);
}

// A root element that refers to entities declared only in its own document
// would make the book unreadable once saved: it is not moved.
TEST(XmlNamespaces, RootOfAnotherDocumentMovesOnlyWithEntitiesThisDocumentDeclares) {
  // The entity is used once in an attribute and once as content; both uses go along with the root
  // when it moves.
  const std::string fragmentText =
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a xmlns:l=\"urn:l\" l:href=\"#n1\" type=\"&e;\">&e;</a>";
  // Doctype is put in front of the book's text, and Moves says whether the root may be taken over.
  // In the case that moves, the book declares e as "y" while the fragment declares it as "x":
  // being declared under that name is enough, and the replacement texts need not agree.
  struct Case {
    const char* Name;
    const char* Doctype;
    bool Moves;
  } cases[] = {
      {"no type declaration", "", false},
      {"another entity", "<!DOCTYPE r [<!ENTITY f \"y\">]>", false},
      {"the same entity", "<!DOCTYPE r [<!ENTITY e \"y\">]>", true},
      {"an external subset, never read", "<!DOCTYPE r SYSTEM \"r.dtd\">", false},
  };
  for (const Case& c : cases) {
    // The joined string is a temporary that lives to the end of this statement, so the pointer is
    // good for as long as the constructor loads from it.
    Book book((std::string(c.Doctype) + "<r><p>T<b/></p></r>").c_str());
    const std::string original = book.Doc.SaveToBytes();
    Document fragment;
    fragment.LoadFromBytes(fragmentText);
    Node marker = book.Doc.Root().FirstChild().LastChild();
    // A refusal has to come before anything is changed: the saved text is the same and the
    // document does not count as modified.
    if (!c.Moves) {
      EXPECT_THROW(marker.ReplaceWithRootOf(fragment), XmlNodeError) << c.Name;
      EXPECT_EQ(book.Doc.SaveToBytes(), original) << c.Name;
      EXPECT_FALSE(book.Doc.Modified()) << c.Name;
      continue;
    }
    // Loading the saved book is the real test here, because a reference to an undeclared entity
    // makes a document without an external subset fail to parse.
    marker.ReplaceWithRootOf(fragment);
    Document reloaded;
    EXPECT_NO_THROW(reloaded.LoadFromBytes(book.Doc.SaveToBytes())) << c.Name;
  }
}

// An element without a namespace that comes under a default namespace, by
// any change, stays without one when the document is saved and read again.
TEST(XmlNamespaces, ElementsWithoutANamespaceStayWithoutOneUnderADefaultNamespace) {
  // The root's default namespace is urn:d, and two elements turn it off with an empty declaration:
  // the link inside the paragraph, and q, whose child c has no declaration of its own and relies
  // on the one on q.
  const char* text =
      "<r xmlns=\"urn:d\" xmlns:l=\"urn:l\"><p>x<a xmlns=\"\" l:href=\"#n1\"><b>1</b></a></p>"
      "<q xmlns=\"\"><c>y</c></q></r>";
  struct Case {
    const char* Name;
    // Changes the book; returns the element to look at, which has no namespace.
    std::function<Node(Document&)> Change;
  } cases[] = {
      {"a copy appended",
       [](Document& doc) {
         Node c = doc.Root().LastChild().FirstChild();
         // The empty declaration sits on q, outside the copy. Appended to the paragraph, c comes
         // under urn:d and would be read back in that namespace unless it gets an empty
         // declaration itself.
         return doc.Root().FirstChild().AppendChild(c.DeepCopy());
       }},
      {"a created element put in a node's place",
       [](Document& doc) { return doc.Root().FirstChild().FirstChild().ReplaceWith(doc.CreateElement("e", "")); }},
      {"a reference restored without its declarations",
       [](Document& doc) {
         Node reference = doc.Root().FirstChild().LastChild();
         Document fragment;
         fragment.LoadFromBytes(reference.Markup());
         Node restored = reference.ReplaceWithRootOf(fragment);
         // The removal must not take away the empty declaration the link still needs, since the
         // paragraph above it is in urn:d.
         restored.RemoveNamespaceDeclarations();
         return restored;
       }},
      {"the root of a document without namespaces",
       [](Document& doc) {
         Document fragment;
         fragment.LoadFromBytes("<f><g/></f>");
         // Returns the child g, not the root f that was moved, so that the check covers an element
         // further down in what was brought over.
         return doc.Root().FirstChild().FirstChild().ReplaceWithRootOf(fragment).FirstChild();
       }},
  };
  for (const Case& c : cases) {
    Document doc;
    doc.LoadFromBytes(text);
    Node changed = c.Change(doc);
    ASSERT_EQ(changed.NamespaceUri(), "") << c.Name;
    const std::string name = changed.QualifiedName();
    const std::string saved = doc.SaveToBytes();
    Document again;
    again.LoadFromBytes(saved);
    Node paragraph = again.Root().FirstChild();
    int found = 0;
    for (Node child = paragraph.FirstChild(); child; child = child.NextSibling()) {
      // The changed element is either a child of the paragraph or, for g inside f, the first child
      // of one, so both levels are looked at. The second handle is empty for a child without
      // children, hence the test of the node before its use.
      for (Node node : {child, child.FirstChild()}) {
        if (node && node.IsElement() && node.QualifiedName() == name) {
          EXPECT_EQ(node.NamespaceUri(), "") << c.Name << ": " << saved;
          ++found;
        }
      }
    }
    // Exactly one match is required; without this a lost or renamed element would skip the check
    // inside the loop and the case would pass.
    EXPECT_EQ(found, 1) << c.Name << ": " << saved;
  }
}

// The restore of a stored reference: its markup, parsed in another document,
// takes the marker's place and loses its declarations.
TEST(XmlNamespaces, RootOfAnotherDocumentReplacesANodeAndDropsItsDeclarations) {
  Book book;
  std::string original = book.Doc.SaveToBytes();
  std::string markup = book.Link.Markup();
  // The holder takes the link's place, as a marker does while the reference's markup is stored.
  // From the ReplaceWith on, book.Link names a node no longer in the book and is not used again.
  NewNode holder = book.Doc.CreateElement("style", kFb2);
  holder.Get().SetAttribute("name", "stored");
  Node marker = book.Link.ReplaceWith(std::move(holder));

  Document fragment;
  fragment.LoadFromBytes(markup);
  Node restored = marker.ReplaceWithRootOf(fragment);
  // The root is moved, not copied, so the fragment is left without one.
  EXPECT_FALSE(fragment.Root());
  // Declarations count as attributes: xmlns, xmlns:l, l:href and type make four. Once the two
  // declarations are removed, the same names resolve through the book's root, and two attributes
  // remain.
  EXPECT_EQ(restored.AttributeCount(), 4u);
  EXPECT_EQ(restored.AttributeValue("xmlns"), kFb2);
  restored.RemoveNamespaceDeclarations();
  EXPECT_EQ(restored.AttributeCount(), 2u);
  EXPECT_EQ(restored.NamespaceUri(), kFb2);
  EXPECT_EQ(restored.AttributeValue("l:href"), "#n1");
  EXPECT_EQ(book.Doc.SaveToBytes(), original);
  // The changed state records that changes were made, not whether the text differs: the book saves
  // exactly as it was loaded and still counts as modified.
  EXPECT_TRUE(book.Doc.Modified());

  // The fragment can be loaded again and the book still reads well.
  fragment.LoadFromBytes("<x/>");
  EXPECT_EQ(book.Doc.SaveToBytes(), original);
}

// Removed and replaced nodes, and declarations dropped on placing or
// removed, give their records back for new ones: round after round of
// embedding and restoring must leave the book as it was, and a copy held
// unplaced all the while must keep its names.
TEST(XmlNamespaces, RecordsGivenBackServeNewNodesWithoutDisturbingTheRest) {
  Book book;
  const std::string original = book.Doc.SaveToBytes();
  NewNode kept = book.NoteSection.ChildAt(1).DeepCopy();
  const std::string keptMarkup = kept.Get().Markup();
  Node link = book.Link;
  // One round puts a marker behind the link and a holder in the link's place, then brings the link
  // back from its markup in place of the marker and removes the holder. The paragraph ends as
  // "Text ", link, " more" again, so any leftover shows up in that round's comparison.
  for (int round = 0; round < 20; ++round) {
    const std::string markup = link.Markup();
    NewNode marker = book.Doc.CreateElement("style", kFb2);
    marker.Get().SetAttribute("name", "note");
    marker.Get().AppendElement("strong").SetValue(" [");
    // The note paragraph's first child is the text "One ", so its next sibling is the link to n2.
    // The copy brings a prefixed attribute into each marker.
    marker.Get().AppendChild(book.NoteSection.ChildAt(1).FirstChild().NextSibling().DeepCopy());
    Node placed = link.InsertAfter(std::move(marker));
    NewNode holder = book.Doc.CreateElement("style", kFb2);
    holder.Get().SetAttribute("name", "stored");
    // After this the old link is gone and its handle must not be used until it is assigned again
    // below. The markup was taken at the start of the round for that reason.
    Node stored = link.ReplaceWith(std::move(holder));
    ASSERT_EQ(placed.LastChild().AttributeValue("l:href"), "#n2") << round;
    ASSERT_EQ(placed.LastChild().NamespaceUri(), kFb2) << round;

    Document fragment;
    fragment.LoadFromBytes(markup);
    link = placed.ReplaceWithRootOf(fragment);
    link.RemoveNamespaceDeclarations();
    stored.Remove();
    ASSERT_EQ(book.Doc.SaveToBytes(), original) << round;
  }
  EXPECT_EQ(kept.Get().Markup(), keptMarkup);
  EXPECT_EQ(kept.Get().LastChild().AttributeValue("l:href"), "#n2");
}

// Fragment is loaded as a document of its own, and its root then replaces the x in a paragraph of
// a book that binds the default namespace and l:. Name only labels a failure.
struct DeclarationCase {
  const char* Name;
  std::string Fragment;
  std::string Placed;  // the paragraph as saved after the declarations are removed
};

TEST(XmlNamespaces, RemovingDeclarationsKeepsOnlyWhatANameStillNeeds) {
  std::vector<DeclarationCase> cases = {
      {"all repeat the book's",
       "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\" "
       "l:href=\"#n1\">1</a>",
       "<p><a l:href=\"#n1\">1</a></p>"},
      {"an unused one goes", "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:q=\"urn:q\">1</a>",
       "<p><a>1</a></p>"},
      {"a prefix the book does not declare stays",
       "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:x=\"urn:x\" x:href=\"#n1\">1</a>",
       "<p><a xmlns:x=\"urn:x\" x:href=\"#n1\">1</a></p>"},
      {"the book's prefix bound elsewhere stays",
       "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"urn:other\" l:href=\"#n1\">1</a>",
       "<p><a xmlns:l=\"urn:other\" l:href=\"#n1\">1</a></p>"},
      {"another default namespace stays", "<a xmlns=\"urn:d\"><b/></a>", "<p><a xmlns=\"urn:d\"><b/></a></p>"},
      {"a nested name keeps its binding",
       "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\"><sup "
       "l:role=\"x\">1</sup></a>",
       "<p><a><sup l:role=\"x\">1</sup></a></p>"},
      {"nested declarations are not touched",
       "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><b xmlns:z=\"urn:z\" z:y=\"1\"/></a>",
       "<p><a><b xmlns:z=\"urn:z\" z:y=\"1\"/></a></p>"},
  };
  for (const DeclarationCase& c : cases) {
    Book book(
        "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
        "xmlns:l=\"http://www.w3.org/1999/xlink\"><p><x/></p></FictionBook>");
    Document fragment;
    fragment.LoadFromBytes(c.Fragment);
    // The first child of the root is the paragraph and its first child the x. The fragment's root
    // arrives with its declarations still on it, so what the next call removes or keeps decides
    // the result.
    Node restored = book.Doc.Root().FirstChild().FirstChild().ReplaceWithRootOf(fragment);
    restored.RemoveNamespaceDeclarations();
    std::string saved = book.Doc.SaveToBytes();
    EXPECT_NE(saved.find(c.Placed), std::string::npos) << c.Name << "\n" << saved;
    Document again;
    EXPECT_NO_THROW(again.LoadFromBytes(saved)) << c.Name;
    Node root = again.Root().FirstChild().FirstChild();
    Document alone;
    alone.LoadFromBytes(c.Fragment);
    // The fragment loaded by itself shows the namespace its root had before the move. Finding the
    // same one in the reloaded book proves that no removed declaration was still needed for the
    // root's name.
    EXPECT_EQ(root.NamespaceUri(), alone.Root().NamespaceUri()) << c.Name;
    // Markup declares again whatever the names use. If saving and loading had changed a binding,
    // the two markups would differ, even where the names looked alike.
    EXPECT_EQ(root.Markup(), restored.Markup()) << c.Name;
  }
}

// Neither call has a root it could move: an empty document has none, and the book's own root
// contains the very node to be replaced. Both are refused before the book is touched, so it does
// not count as modified.
TEST(XmlNamespaces, ReplacingWithTheRootOfAnEmptyOrTheSameDocumentFails) {
  Book book;
  Document empty;
  EXPECT_THROW(book.Link.ReplaceWithRootOf(empty), XmlNodeError);
  EXPECT_THROW(book.Link.ReplaceWithRootOf(book.Doc), XmlNodeError);
  EXPECT_FALSE(book.Doc.Modified());
}

}  // namespace
}  // namespace inkweave::xml
