// The numbers of work folders over a whole run, watched in-process through
// the handlers the run takes: unpacking and packing share one counter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "book/pipeline.h"
#include "input/zip_input.h"
#include "platform/fs.h"
#include "run/run.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using test::ZipMember;

TEST(ZipNumbering, TwoArchivesPackingOneBookEachTakeOneToFour) {
  test::TempFolder books, tmp;
  test::WriteZip(books / "1.zip", {ZipMember("one.fb2", test::SmallBook("One"))});
  test::WriteZip(books / "2.zip", {ZipMember("two.fb2", test::SmallBook("Two"))});
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);

  std::vector<std::string> work;  // what each book and archive met, in order
  InputHandlers handlers;         // archives inside the walk are handed these again
  RunSeams seams;
  seams.handlers = [&work, &handlers](RunState& run, BookWork& book) {
    handlers.processBook = [&work, &run, &book](const BookSource& source) {
      std::string from = source.path.substr(run.TempDir.size());
      ProcessBook(run, book, source);
      work.push_back("book " + from + ", packed in Tmp" + std::to_string(run.TempSerial));
    };
    handlers.processZip = [&work, &run, &handlers](const BookSource& archive) {
      work.push_back("archive " + fs::FileNamePart(archive.path));
      ProcessZip(run, archive, handlers);
    };
    return handlers;
  };
  Console console = Console::Capturing();
  RunInkweave({"/Z", books.Path()}, console, seams);

  EXPECT_EQ(work, (std::vector<std::string>{"archive 1.zip", "book Tmp1/one.fb2, packed in Tmp2", "archive 2.zip",
                                            "book Tmp3/two.fb2, packed in Tmp4"}));
  EXPECT_EQ(test::ListTree(books.Path()), (std::vector<std::string>{"1.zip", "2.zip", "one.UnNotes.fb2.zip",
                                                                      "two.UnNotes.fb2.zip"}));
  EXPECT_EQ(test::ListTree(tmp.Path()), std::vector<std::string>{});
  EXPECT_EQ(console.Captured(), test::kBanner + "\n");
}

}  // namespace
}  // namespace inkweave
