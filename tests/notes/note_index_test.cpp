/*
 * Checks which section a "#id" key leads to and which sections become entries at all. One test
 * adds entries by hand, the others let IndexNotes walk a body. Loading a book leaves its index
 * empty, so each test has to fill one before it looks anything up. The tag attribute tells
 * sections apart when their ids are equal or differ only in letter case.
 */
#include "notes/note_index.h"

#include <gtest/gtest.h>

#include "notes_fixture.h"

namespace inkweave::notes {
namespace {

using test::BookText;
using test::LoadedBook;

// The id of the section an index entry leads to, or "-" when there is none.
std::string FoundId(const NoteIndex& index, std::string_view key) {
  xml::Node section = index.Find(key).Section;
  if (!section) return "-";
  // The slash keeps a section with an empty id apart from a miss: it gives "/empty", not "-".
  return section.AttributeValue("id").value_or("") + "/" + section.AttributeValue("tag").value_or("");
}

TEST(NoteIndex, FirstEntryWinsAndLookupIgnoresLetterCase) {
  LoadedBook book(BookText("<p>x</p>", "<section id='a' tag='1'/><section id='b' tag='2'/>"));
  xml::Node first = book.Notes.FirstChild();
  xml::Node second = first.NextSibling();
  NoteIndex index;
  index.Add("#Note", first);
  index.Add("#NOTE", second);
  index.Add("#note", second);
  EXPECT_EQ(index.Count(), 1u);
  EXPECT_EQ(index.Find("#nOtE").Section, first);
  index.Add("#other", second);
  // Each note has a place of its own, the same under every spelling of its key.
  EXPECT_EQ(index.Find("#nOtE").Place, 0u);
  // The two repeated spellings used up no place: the second note kept gets 1, not 3.
  EXPECT_EQ(index.Find("#OTHER").Place, 1u);
  // A key has to match whole: neither a shorter beginning nor the id without its "#" finds the
  // entry.
  EXPECT_FALSE(index.Find("#not"));
  EXPECT_FALSE(index.Find("note"));
  index.Clear();
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_FALSE(index.Find("#note"));
}

TEST(IndexNotes, WalksOnlyChainsOfSectionsInDocumentOrder) {
  LoadedBook book(
      BookText("<p>x</p>",
               "<title><section id='in-title' tag='t'/></title>"
               "<epigraph><section id='in-epigraph' tag='e'/></epigraph>"
               "<section id='outer' tag='o'>"
               "  <section id='inner' tag='i'><section id='deepest' tag='d'/></section>"
               "  <cite><section id='in-cite' tag='c'/></cite>"
               "</section>"
               "<section tag='no-id'><section id='below-no-id' tag='b'/></section>"
               "<section id='' tag='empty'/>"
               "<section id='Dup' tag='first'/><section id='dup' tag='second'/>"
               "<Section id='capital' tag='x'/><l:section id='prefixed' tag='x'/><section ID='upper-id' tag='x'/>"
               "<section l:id='prefixed-id' tag='x'/>"
               "<section id='both' tag='notes'/>",
               "<section id='both' tag='comments'/><section id='comment-only' tag='k'/>"));
  book.Index.Clear();
  IndexNotes(book.Notes, book.Index);
  // The order matters for the id "both", which stands in both bodies: the first entry wins, so the
  // notes body has to be walked first.
  IndexNotes(book.Comments, book.Index);

  const struct {
    const char* Key;
    const char* Found;
  } cases[] = {
      {"#outer", "outer/o"},
      {"#inner", "inner/i"},
      {"#deepest", "deepest/d"},
      {"#below-no-id", "below-no-id/b"},
      {"#", "/empty"},
      {"#dup", "Dup/first"},
      {"#DUP", "Dup/first"},
      {"#both", "both/notes"},
      {"#comment-only", "comment-only/k"},
      {"#in-title", "-"},
      {"#in-epigraph", "-"},
      {"#in-cite", "-"},
      {"#capital", "-"},
      {"#prefixed", "-"},
      {"#upper-id", "-"},
      {"#prefixed-id", "-"},
      {"", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(FoundId(book.Index, c.Key), c.Found) << c.Key;
  // The eight are outer, inner, deepest, below-no-id, the empty id, Dup, both and comment-only.
  // The second "dup" and the second "both" add nothing.
  EXPECT_EQ(book.Index.Count(), 8u);
}

// The node handed to IndexNotes is only where the walk starts. Its children are looked at, but it
// is not indexed itself, even when it is a section with an id.
TEST(IndexNotes, ANodeWithoutChildrenAddsNothing) {
  LoadedBook book(BookText("<p>x</p>", "<section id='a'/>"));
  IndexNotes(book.Notes.FirstChild(), book.Index);
  EXPECT_EQ(book.Index.Count(), 0u);
}

}  // namespace
}  // namespace inkweave::notes
