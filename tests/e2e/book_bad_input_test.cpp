// Books that cannot be processed, run through the built binary: each gives
// one error line, status 6 (so the key wait), exit code 1, and loses nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace inkweave::test {
namespace {

// Each test fills a fresh temporary folder, runs the program on it and passes the captured output
// to ExpectOneFailure with the path and exception class it expects. It then compares the folder
// listing, so that a half-made output or a stray temporary file would show. kBook is a well-formed
// book with one note: the tests cut it, append to it, or keep it whole where the place of the
// output is what fails.
const std::string kBook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
    "<description><title-info><author><last-name>Автор</last-name></author><book-title>Книга</book-title>"
    "</title-info></description>\n"
    "<body><section><p>Текст<a l:href=\"#n1\" type=\"note\">[1]</a> дальше.</p></section></body>\n"
    "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Примечание.</p></section></body>\n"
    "</FictionBook>\n";

// Each search restarts one byte after the last hit, so overlapping matches count too: "aa" in
// "aaa" gives 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The banner, one failure report for path, and the key wait, which finds no
// terminal and goes on; the run fails.
void ExpectOneFailure(const RunResult& result, const std::string& path, const std::string& className) {
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_FALSE(result.TimedOut);
  const std::vector<std::string> lines = Lines(result.Out);
  // The checks below index from both ends, and with fewer than three lines size() - 3 would wrap
  // round. The assertion leaves only this helper; the calling test goes on.
  ASSERT_GE(lines.size(), 5u) << result.Out;
  EXPECT_EQ(lines[0], test::kBanner);
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // message text open.
  EXPECT_EQ(lines[1].rfind(path + " error " + className + ": ", 0), 0u) << result.Out;
  EXPECT_EQ(Count(result.Out, " error "), 1u) << result.Out;
  // Counted from the end because an error message may itself span several lines, as a parse error
  // does.
  EXPECT_EQ(lines[lines.size() - 3], "");
  EXPECT_EQ(lines[lines.size() - 2], "Нажмите любую клавишу");
  EXPECT_EQ(lines.back().rfind("Exception: GetNumberOfConsoleInputEvents failed ", 0), 0u) << lines.back();
}

TEST(BookBadInput, NotXmlAndTruncated) {
  struct Case {
    const char* What;
    std::string Bytes;
  };
  const Case cases[] = {
      {"not XML", "This is a letter, not a book.\n"},
      {"a truncated book", kBook.substr(0, kBook.size() / 2)},
      {"an empty file", ""},
      {"a second root", kBook + "<FictionBook/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder dir;
    WriteFile(dir / "Book.fb2", c.Bytes);
    RunResult result = RunInkweave({dir / "Book.fb2"});
    ExpectOneFailure(result, dir / "Book.fb2", "EDOMParseError");
    EXPECT_EQ(ReadFile(dir / "Book.fb2"), c.Bytes);
    EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"Book.fb2"});
  }
}

TEST(BookBadInput, ParseErrorNamesTheLine) {
  TempFolder dir;
  WriteFile(dir / "Book.fb2", "<?xml version=\"1.0\"?>\n<FictionBook>\n<body><p>unclosed</body>\n</FictionBook>\n");
  RunResult result = RunInkweave({dir / "Book.fb2"});
  ExpectOneFailure(result, dir / "Book.fb2", "EDOMParseError");
  EXPECT_NE(result.Out.find("\nLine: 3\n<body><p>unclosed</body>\n"), std::string::npos) << result.Out;
}

TEST(BookBadInput, MissingFileFoundByTheWalk) {
  INKWEAVE_REQUIRE_POSIX("symbolic links");
  TempFolder dir;
  // The link's target does not exist, so the walk finds the name Book.fb2 but opening it fails.
  ASSERT_EQ(::symlink((dir / "nowhere.fb2").c_str(), (dir / "Book.fb2").c_str()), 0);
  RunResult result = RunInkweave({dir.Path()});
  ExpectOneFailure(result, dir / "Book.fb2", "EInOutError");
  EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"Book.fb2"});
}

TEST(BookBadInput, OutputPathTakenByAFolder) {
  TempFolder dir;
  WriteFile(dir / "Book.fb2", kBook);
  MakeFolders(dir / "Book.UnNotes.fb2");
  RunResult result = RunInkweave({dir / "Book.fb2"});
  ExpectOneFailure(result, dir / "Book.fb2", "EInOutError");
  EXPECT_EQ(ReadFile(dir / "Book.fb2"), kBook);
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2/", "Book.fb2"}));
}

TEST(BookBadInput, AuthorFolderTakenByAFile) {
  TempFolder dir;
  TempFolder out;
  WriteFile(dir / "Book.fb2", kBook);
  // With /F the book goes into a folder named by the author's first letter, here "А" from "Автор";
  // a file of that name keeps the folder from being made.
  WriteFile(out / "А", "a file where the author's initial folder would go");
  RunResult result = RunInkweave({"/F", "/O" + out.Path(), dir / "Book.fb2"});
  ExpectOneFailure(result, dir / "Book.fb2", "EInOutError");
  EXPECT_EQ(ReadFile(dir / "Book.fb2"), kBook);
  EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"Book.fb2"});
  EXPECT_EQ(ListTree(out.Path()), std::vector<std::string>{"А"});
}

TEST(BookBadInput, OneBadBookAmongGoodOnes) {
  TempFolder dir;
  WriteFile(dir / "a.fb2", kBook);
  WriteFile(dir / "b.fb2", "not a book");
  WriteFile(dir / "c.fb2", kBook);
  RunResult result = RunInkweave({dir.Path()});
  ExpectOneFailure(result, dir / "b.fb2", "EDOMParseError");
  // c.fb2 sorts after the bad book, so its output shows that one failure does not end the run.
  EXPECT_EQ(ListTree(dir.Path()),
            (std::vector<std::string>{"a.UnNotes.fb2", "a.fb2", "b.fb2", "c.UnNotes.fb2", "c.fb2"}));
  EXPECT_EQ(ReadFile(dir / "b.fb2"), "not a book");
}

}  // namespace
}  // namespace inkweave::test
