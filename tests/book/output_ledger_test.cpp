// The ledger of a run's outputs: the numbers books of one name take, with
// letter case ignored, and the turns outputs wait for.
#include "book/output_ledger.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace inkweave {
namespace {

OutputTarget Target(const std::string& folder, const std::string& stem, bool packed = false) {
  OutputTarget target;
  target.Folder = folder;
  target.Stem = stem;
  target.Tail = ".UnNotes.fb2";
  target.Packed = packed;
  return target;
}

// Numbers the target and records it as written; its number.
int Write(OutputLedger& ledger, OutputTarget target, bool overOwnSource = false) {
  const OutputPlace place = ledger.Number(target);
  EXPECT_EQ(place.Path, target.WrittenPath());
  ledger.Record(place, overOwnSource);
  return target.Number;
}

TEST(OutputLedger, BooksOfOneNameTakeTheNumbersInTurn) {
  test::TempFolder dir;
  OutputLedger ledger;
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(Write(ledger, Target(dir.Path(), "Книга")), i);
  // The same name in other letters' case, and through another spelling of
  // the folder, goes on from there.
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "КНИГА")), 301);
  EXPECT_EQ(Write(ledger, Target(dir.Path() + "./", "книга")), 302);
  // A name that reads like a numbered one is passed over as well.
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "Книга (2)")), 2);
  // Archives and other folders are other files.
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "Книга", true)), 1);
  test::MakeFolders(dir / "sub");
  EXPECT_EQ(Write(ledger, Target(dir / "sub/", "Книга")), 1);
  // A folder that is not there holds nothing of the run's.
  OutputTarget missing = Target(dir / "missing/", "Книга");
  EXPECT_FALSE(ledger.Number(missing).Key);
  EXPECT_EQ(missing.Number, 1);
}

TEST(OutputLedger, AnOutputOverItsOwnSourceMayBeWrittenOverUntilAnotherBookWrites) {
  test::TempFolder dir;
  OutputLedger ledger;
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "Own"), true), 1);
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "own"), true), 1);  // redone by its own book again
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "OWN")), 1);        // the book it was made from
  EXPECT_EQ(Write(ledger, Target(dir.Path(), "Own"), true), 2);  // now another book's output
}

TEST(OutputLedger, AnOutputWaitsForTheLastTurnThatReadsItsPlaceInAnyLettersCase) {
  test::TempFolder dir;
  SourceTurns sources;
  sources.Add(dir / "a.fb2", 3);
  sources.Add(dir / "Б.fb2", 4);
  sources.Add(dir / "A.FB2", 5);
  OutputLedger ledger;
  ledger.ReadsSources(sources);
  EXPECT_EQ(ledger.TurnToWaitFor(OutputLedger::PlaceOf(dir / "a.fb2"), 2), 5u);
  EXPECT_EQ(ledger.TurnToWaitFor(OutputLedger::PlaceOf(dir / "./б.FB2"), 2), 4u);
  EXPECT_EQ(ledger.TurnToWaitFor(OutputLedger::PlaceOf(dir / "a.fb2"), 5), std::nullopt);
  EXPECT_EQ(ledger.TurnToWaitFor(OutputLedger::PlaceOf(dir / "c.fb2"), 0), std::nullopt);
}

}  // namespace
}  // namespace inkweave
