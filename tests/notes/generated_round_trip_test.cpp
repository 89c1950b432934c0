// Made-up books with references in every place books put them: embedding
// and removal give back the main body, and redoing a book in another mode
// equals embedding it in that mode at once.
#include <gtest/gtest.h>

#include "generated_books.h"
#include "notes/markup.h"
#include "notes_fixture.h"

namespace inkweave::notes {
namespace {

using test::CanonicalBook;
using test::CanonicalMainBody;
using test::GenerateBook;
using test::LoadedBook;

// The book variants depend on the seed modulo 2, 3 and 4, which repeats every 12 seeds, so 24
// books meet each combination twice.
constexpr unsigned kBooks = 24;

// The book is saved and loaded again before the removal, so the removal has only the saved bytes
// to work from.
TEST(GeneratedBooks, EmbedThenRemoveGivesBackTheMainBody) {
  for (unsigned seed = 1; seed <= kBooks; ++seed) {
    const test::GeneratedBook generated = GenerateBook(seed);
    ASSERT_GT(generated.References, 0);
    const std::string original = CanonicalMainBody(generated.Text);
    for (int mode : {1, 2, 3}) {
      for (bool italic : {false, true}) {
        SCOPED_TRACE(testing::Message() << "book " << seed << ", mode " << mode << (italic ? " italic" : ""));
        LoadedBook book(generated.Text);
        book.Embed(mode, italic);
        const std::string embedded = book.Doc.SaveToBytes();
        // Without this, an embedding that did nothing would pass the comparison below.
        ASSERT_NE(CanonicalMainBody(embedded), original);
        LoadedBook reloaded(embedded);
        reloaded.Remove(mode);
        EXPECT_EQ(CanonicalMainBody(reloaded.Doc.SaveToBytes()), original);
      }
    }
  }
}

TEST(GeneratedBooks, RedoingInAnotherModeEqualsEmbeddingDirectly) {
  for (unsigned seed = 1; seed <= kBooks; ++seed) {
    const std::string text = GenerateBook(seed).Text;
    for (int first : {1, 2, 3}) {
      for (int second : {1, 2, 3}) {
        if (first == second) continue;
        SCOPED_TRACE(testing::Message() << "book " << seed << ", mode " << first << " then " << second);
        LoadedBook earlier(text);
        // Odd seeds embed in italics the first time only, so the removal must take the emphasis
        // away as well.
        earlier.Embed(first, seed % 2 == 1);
        LoadedBook redone(earlier.Doc.SaveToBytes());
        redone.Remove(first);
        redone.Embed(second);
        LoadedBook direct(text);
        direct.Embed(second);
        // Compares whole books, notes included. CanonicalBook is needed because the stored
        // references may list their namespace declarations in another order.
        EXPECT_EQ(CanonicalBook(redone.Doc.SaveToBytes()), CanonicalBook(direct.Doc.SaveToBytes()));
      }
    }
  }
}

}  // namespace
}  // namespace inkweave::notes
