// What a run holds in memory stays within its bound whatever the number of
// workers, counted by what each book becomes rather than by its file: books
// of 63 KB whose notes copy notes until the embedding's bound stops them
// take 64 MiB each, and many workers at them side by side must not take that
// many times over. A book waiting for room must not hold back the walk that
// waits for an archive's members to be unpacked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

// 60 references to a note holding 60 references to a note of 60 KB: 216 MB
// of copies from 63 KB, so the embedding fails at its bound of 64 MiB.
std::string GrowingBook(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
         "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-title>" +
         title + "</book-title></title-info></description><body><section><p>" +
         Repeat("t<a l:href=\"#a\" type=\"note\">1</a>", 60) +
         "</p></section></body><body name=\"notes\"><section id=\"a\"><p>" +
         Repeat("u<a l:href=\"#b\" type=\"note\">2</a>", 60) + "</p></section><section id=\"b\"><p>" +
         std::string(60000, 'x') + "</p></section></body></FictionBook>\n";
}

std::string SmallBook(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
         "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-title>" +
         title +
         "</book-title></title-info></description><body><section><p>t<a l:href=\"#n\" type=\"note\">1</a></p>"
         "</section></body><body name=\"notes\"><section id=\"n\"><p>n</p></section></body></FictionBook>\n";
}

// A run in folder over its books ("lib/") with that many workers and a
// TMPDIR of its own.
RunResult RunWith(const TempFolder& root, const std::string& folder, int workers) {
  const std::string tmp = root / ("tmp-" + std::to_string(workers) + "/");
  MakeFolders(tmp);
  RunOptions options;
  options.WorkingDir = folder;
  options.Env["TMPDIR"] = tmp;
  options.Env["INKWEAVE_JOBS"] = std::to_string(workers);
  options.Timeout = std::chrono::seconds(120);
  RunResult result = RunInkweave({"lib"}, options);
  EXPECT_FALSE(result.TimedOut) << workers << " workers";
  EXPECT_EQ(result.Err, "") << workers << " workers";
  return result;
}

// The books in flight may hold 320 MiB together; past that, only the oldest
// book goes on (up to its 64 MiB and its tree), and the program itself with
// its workers' threads takes some tens of MB. Before the books' weights
// followed what they became, 12 workers took 12 books' worth: about 800 MB.
TEST(MemoryBound, BooksThatGrowPastTheirFilesStayWithinTheBound) {
  if (kAddressSanitizer || RunsUnderWrapper()) GTEST_SKIP() << "the peak is the program's own only in the plain build";
  TempFolder root;
  const std::string library = root / "lib/";
  for (int i = 10; i < 22; ++i) WriteFile(library + "b" + std::to_string(i) + ".fb2", GrowingBook(std::to_string(i)));

  const RunResult two = RunWith(root, root.Path(), 2);
  const RunResult many = RunWith(root, root.Path(), 12);
  EXPECT_EQ(two.ExitCode, 1);
  const std::vector<std::string> lines = Lines(two.Out);
  ASSERT_GT(lines.size(), 12u) << two.Out;
  for (int i = 10; i < 22; ++i) {
    EXPECT_EQ(lines[i - 9], "lib/b" + std::to_string(i) +
                                ".fb2 error ELimitExceeded: Embedded notes would exceed 64 MiB (the larger of 64 MiB "
                                "and 100 times the book's size)");
  }
  EXPECT_EQ(many.Out, two.Out);
  EXPECT_EQ(many.ExitCode, two.ExitCode);
  constexpr long kMostKiB = 576 * 1024;
  EXPECT_LT(many.PeakRssKiB, kMostKiB) << "12 workers; 2 workers: " << two.PeakRssKiB << " KiB";
}

// More growing books than workers, all waiting for room behind the oldest,
// which is done and waits for its commit; then an archive of several books,
// whose members the walk waits for. The walk commits while it waits, so the
// books go on one by one and the members get a worker.
TEST(MemoryBound, AnArchiveAfterBooksWaitingForRoomIsUnpacked) {
  if (RunsUnderWrapper()) GTEST_SKIP() << "too slow under a wrapper; the pool's own tests cover the wait";
  TempFolder root;
  const auto write = [](const std::string& library) {
    WriteFile(library + "a.fb2", SmallBook("Первая"));
    for (int i = 10; i < 19; ++i) WriteFile(library + "b" + std::to_string(i) + ".fb2", GrowingBook(std::to_string(i)));
    WriteZip(library + "z.zip", {ZipMember("x.fb2", SmallBook("Икс")), ZipMember("y.fb2", SmallBook("Игрек"))});
  };
  write(root / "one/lib/");
  write(root / "eight/lib/");

  const RunResult one = RunWith(root, root / "one/", 1);
  const RunResult eight = RunWith(root, root / "eight/", 8);
  EXPECT_EQ(eight.Out, one.Out);
  EXPECT_EQ(eight.ExitCode, 1);
  for (const char* output : {"a.UnNotes.fb2", "x.UnNotes.fb2", "y.UnNotes.fb2"}) {
    EXPECT_TRUE(Exists(root / "eight/lib/" + output)) << output;
  }
}

}  // namespace
}  // namespace inkweave::test
