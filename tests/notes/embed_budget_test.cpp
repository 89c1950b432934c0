// The bound on what embedding adds: counted before each copy so that the
// work stops at the bound, close to what the book grows by, and far above
// what real books need.
#include "notes/embed_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "generated_books.h"
#include "notes_fixture.h"
#include "support/test_support.h"

namespace inkweave::notes {
namespace {

using inkweave::test::Repeat;
using test::BookText;
using test::LoadedBook;

// Each of count references copies a note holding count references to a
// short note: count * count copies from a book of about 40 * count bytes.
std::string NotesReferringToNotes(int count) {
  return BookText("<p>" + Repeat(R"(<a l:href="#a" type="note">[1]</a>)", count) + "</p>",
                  R"(<section id="a"><p>)" + Repeat(R"(<a l:href="#b" type="note">[2]</a>)", count) +
                      R"(</p></section><section id="b"><p>)" + std::string(100, 'x') + "</p></section>");
}

// References inside references, depth deep. In modes 2 and 3 each stores the
// one inside it, holder and marker included, in base64: every level stores
// a third more than the level below.
std::string NestedReferences(int depth) {
  return BookText("<p>" + Repeat(R"(<a l:href="#n">)", depth) + "x" + Repeat("</a>", depth) + "</p>",
                  R"(<section id="n"><p>Note.</p></section>)");
}

// What embedding adds to the saved book.
struct Growth {
  std::uint64_t Written;  // the saved book's growth in bytes
  std::uint64_t Counted;  // what the budget counted
};

Growth EmbedAndMeasure(LoadedBook& book, int mode, bool italic) {
  const std::size_t before = book.Doc.SaveToBytes().size();
  book.Embed(mode, italic);
  return {book.Doc.SaveToBytes().size() - before, book.Budget.Spent()};
}

TEST(EmbedBudget, BoundIsTheLargerOf64MiBAnd100TimesTheBook) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t BookSize;
    std::uint64_t Bound;
  } cases[] = {
      {0, 64 * kMiB},        {100'000, 64 * kMiB},   {671'088, 64 * kMiB},  // 100 times is 64 bytes short of 64 MiB
      {671'089, 67'108'900}, {3 * kMiB, 300 * kMiB}, {std::uint64_t{2} << 30, std::uint64_t{200} << 30},
  };
  for (const auto& c : cases) EXPECT_EQ(EmbedBoundFor(c.BookSize), c.Bound) << c.BookSize;
}

TEST(EmbedBudget, CountsAboutWhatTheSavedBookGrowsBy) {
  // Never less than the growth, so that nothing escapes the bound; more by
  // the tags of the note's paragraphs, which the copy leaves out, and in
  // modes 2 and 3 by the references the holders replace.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    const std::string text = test::GenerateBook(seed).Text;
    for (int mode : {1, 2, 3}) {
      for (bool italic : {false, true}) {
        SCOPED_TRACE(testing::Message() << "book " << seed << ", mode " << mode << (italic ? " italic" : ""));
        LoadedBook book(text);
        const Growth growth = EmbedAndMeasure(book, mode, italic);
        EXPECT_GE(growth.Counted, growth.Written);
        EXPECT_LE(growth.Counted, 2 * growth.Written);
      }
    }
  }
}

TEST(EmbedBudget, RealBooksStayFarBelowTheBound) {
  // War and Peace, book 1: 520 notes, the counted growth about 4 % of the
  // book in mode 1 and 8 % in modes 2 and 3.
  const auto path = inkweave::test::CorpusPath("ru-tolstoy-war-and-peace-book1-520notes.fb2");
  if (!path) GTEST_SKIP() << "the shared corpus is not there";
  const std::string text = inkweave::test::ReadFile(*path);
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    LoadedBook book(text);
    const Growth growth = EmbedAndMeasure(book, mode, true);
    EXPECT_GT(growth.Written, text.size() / 40);
    EXPECT_GE(growth.Counted, growth.Written);
    EXPECT_LT(growth.Counted, text.size() / 10);
  }
}

TEST(EmbedBudget, StopsBeforeTheBoundAndTheBookGrowsNoFurther) {
  constexpr std::uint64_t kBound = std::uint64_t{1} << 20;
  const struct {
    const char* What;
    std::string Text;
    int Mode;
    bool Italic;
  } cases[] = {
      {"notes referring to notes, mode 1", NotesReferringToNotes(300), 1, false},
      {"notes referring to notes, mode 2", NotesReferringToNotes(300), 2, true},
      {"notes referring to notes, mode 3", NotesReferringToNotes(300), 3, false},
      {"references inside references, mode 2", NestedReferences(100), 2, false},
      {"references inside references, mode 3", NestedReferences(100), 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    LoadedBook book(c.Text);
    book.Budget = EmbedBudget(kBound);
    const std::size_t before = book.Doc.SaveToBytes().size();
    EXPECT_THROW(book.Embed(c.Mode, c.Italic), LimitExceededError);
    EXPECT_LE(book.Budget.Spent(), kBound);
    EXPECT_GT(book.Budget.Spent(), kBound / 2) << "the embedding ran up to the bound";
    EXPECT_LE(book.Doc.SaveToBytes().size() - before, book.Budget.Spent()) << "nothing was added uncounted";
  }
}

TEST(EmbedBudget, ANoteLargerThanTheBoundIsNotCopiedAtAll) {
  const std::string text = BookText(R"(<p>See<a l:href="#n" type="note">[1]</a>.</p>)",
                                    R"(<section id="n"><p>)" + std::string(100'000, 'x') + "</p></section>");
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    LoadedBook book(text);
    book.Budget = EmbedBudget(99'999);
    EXPECT_THROW(book.Embed(mode), LimitExceededError);
    EXPECT_FALSE(book.Doc.Modified());
  }
}

TEST(EmbedBudget, WhatABookNeedsIsEnoughAndOneByteLessIsNot) {
  const struct {
    const char* What;
    std::string Text;
    std::vector<int> Modes;
  } cases[] = {
      {"notes referring to notes", NotesReferringToNotes(20), {1, 2, 3}},
      {"references inside references", NestedReferences(100), {1}},  // mode 1 stores nothing
  };
  for (const auto& c : cases) {
    for (int mode : c.Modes) {
      SCOPED_TRACE(testing::Message() << c.What << ", mode " << mode);
      LoadedBook unbounded(c.Text);
      unbounded.Embed(mode);
      const std::uint64_t needed = unbounded.Budget.Spent();

      LoadedBook exact(c.Text);
      exact.Budget = EmbedBudget(needed);
      exact.Embed(mode);
      EXPECT_EQ(exact.Doc.SaveToBytes(), unbounded.Doc.SaveToBytes());

      LoadedBook oneShort(c.Text);
      oneShort.Budget = EmbedBudget(needed - 1);
      EXPECT_THROW(oneShort.Embed(mode), LimitExceededError);
    }
  }
}

// Before the embedding grows the book, it says how far it may go before it
// says so again: every byte it adds was told of before, in steps that grow
// with what it added (a few dozen notices for a book that grows a
// thousandfold), and a book that grows little is told once.
TEST(EmbedBudget, TellsBeforeItGrowsInSteps) {
  const struct {
    const char* What;
    std::string Text;
    std::size_t MostNotices;
  } cases[] = {
      {"a book that grows a thousandfold", NotesReferringToNotes(300), 40},
      {"a book that grows by a few per cent", test::GenerateBook(3).Text, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    LoadedBook book(c.Text);
    std::uint64_t toldUpTo = 0;
    std::vector<std::uint64_t> steps;
    book.Budget = EmbedBudget(kMinimumEmbedBound, [&](std::uint64_t ahead) {
      EXPECT_LE(book.Budget.Spent(), toldUpTo) << "grew past what it told";
      EXPECT_GE(ahead, kLeastGrowthStep);
      toldUpTo = book.Budget.Spent() + ahead;
      steps.push_back(ahead);
    });
    book.Embed(2);
    EXPECT_LE(book.Budget.Spent(), toldUpTo) << "grew past what it told";
    EXPECT_GE(steps.size(), 1u);
    EXPECT_LE(steps.size(), c.MostNotices);
  }
}

// A notice that raises (the job is given up) stops the embedding before the
// copy it was told of: nothing more is counted.
TEST(EmbedBudget, ANoticeThatRaisesStopsBeforeTheCopy) {
  struct GivenUp {};
  LoadedBook book(NotesReferringToNotes(300));
  int notices = 0;
  std::uint64_t spentWhenToldLast = 0;
  book.Budget = EmbedBudget(kMinimumEmbedBound, [&](std::uint64_t) {
    spentWhenToldLast = book.Budget.Spent();
    if (++notices == 3) throw GivenUp{};
  });
  EXPECT_THROW(book.Embed(1), GivenUp);
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(book.Budget.Spent(), spentWhenToldLast);
}

}  // namespace
}  // namespace inkweave::notes
