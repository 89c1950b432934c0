// What a run shows the user on a Linux system: lines that names from books
// and archives cannot turn into terminal commands, books from archives named
// as the archive holds them, members that cannot be unpacked told of, the
// locale's code set, notes for people on standard error only (a missing
// input, the progress line of a long run), and standard output the same
// whatever standard error is.
#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

using namespace std::chrono_literals;

const std::string kKeyWaitWithoutTerminal =
    "\nНажмите любую клавишу\nException: GetNumberOfConsoleInputEvents failed Inappropriate ioctl for device\n";

std::string Encoded(const char* codeSet, const std::string& utf8) {
  iconv_t cd = ::iconv_open(codeSet, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  EXPECT_NE(::iconv(cd, &from, &inLeft, &to, &outLeft), static_cast<size_t>(-1));
  ::iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

RunOptions WithTmp(const TempFolder& tmp) {
  RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  return options;
}

TEST(ConsoleLines, NamesFromArchivesAreShownAsStoredAndCannotDriveTheTerminal) {
  TempFolder books, tmp;
  const std::string escape = "\x1b]0;PWNED\a\x1b[2J\x1b[31mred.fb2";
  WriteZip(books / "inner.zip", {ZipMember("x.fb2", "not a book")});
  WriteZip(books / "c.zip", {ZipMember(escape, "not a book"), ZipMember("Автор/d.fb2", "not a book either"),
                             ZipMember("inner.zip", ReadFile(books / "inner.zip"))});
  std::filesystem::remove(books / "inner.zip");
  WriteFile(books / "secret.fb2", SmallBook("Secret"));
  RunOptions inBooks = WithTmp(tmp);
  inBooks.WorkingDir = books.Path();
  ASSERT_EQ(RunProgram({"zip", "-q", "-P", "password", "c.zip", "secret.fb2"}, inBooks).ExitCode, 0);
  std::filesystem::remove(books / "secret.fb2");

  RunResult result = RunInkweave({books / "c.zip"}, WithTmp(tmp));
  const std::string archive = books / "c.zip";
  const std::string parseError = " error EDOMParseError: Start tag expected, '<' not found\nLine: 1\n";
  EXPECT_EQ(result.Out, kBanner + "\n" + archive + " unzip error : secret.fb2: No password provided\n" +  //
                            archive + "/?]0;PWNED??[2J?[31mred.fb2" + parseError + "not a book\n" +       //
                            archive + "/inner.zip/x.fb2" + parseError + "not a book\n" +                  //
                            archive + "/Автор/d.fb2" + parseError + "not a book either\n" + kKeyWaitWithoutTerminal);
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(ListTree(tmp.Path()), std::vector<std::string>{});
}

TEST(ConsoleLines, AnInputThatNamesNothingIsToldOnStandardErrorOnly) {
  TempFolder books, tmp;
  WriteFile(books / "a.fb2", SmallBook("A"));
  RunResult result = RunInkweave({books / "missing.fb2", books / "a.fb2", books / "gone/"}, WithTmp(tmp));
  EXPECT_EQ(result.Out, kBanner + "\n");
  EXPECT_EQ(result.Err, "inkweave: " + books / "missing.fb2" + ": No such file or directory\ninkweave: " +
                            books / "gone/" + ": No such file or directory\n");
  EXPECT_TRUE(Exists(books / "a.UnNotes.fb2"));
}

// A locale whose code set is KOI8-R, made with localedef in a private
// folder: the program's own texts come out in KOI8-R, a path as its bytes.
TEST(ConsoleCodeSet, TheProgramsOwnTextsFollowAnEightBitCyrillicLocale) {
  INKWEAVE_REQUIRE_POSIX("locales whose code set is not UTF-8");
  TempFolder locales, tmp;
  RunResult made = RunProgram({"localedef", "-i", "ru_RU", "-f", "KOI8-R", locales / "ru_RU.KOI8-R"});
  if (!Exists(locales / "ru_RU.KOI8-R")) GTEST_SKIP() << "localedef cannot make it: " << made.Err;
  const std::string missing = tmp / "Книги";
  RunOptions koi8 = WithTmp(tmp);
  koi8.Env["LOCPATH"] = locales.Path();
  koi8.Env["LC_ALL"] = "ru_RU.KOI8-R";
  RunResult result = RunInkweave({"/O" + missing}, koi8);
  EXPECT_EQ(result.Out, Encoded("KOI8-R", kBanner + "\nПуть к выходным файлам \"") + missing +
                            Encoded("KOI8-R", "\" не найден!\n\nНажмите любую клавишу\n") +
                            "Exception: GetNumberOfConsoleInputEvents failed Inappropriate ioctl for device\n");
  // A UTF-8 locale, or none at all, keeps the texts as they are.
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    RunOptions plain = WithTmp(tmp);
    plain.Env["LC_ALL"] = locale;
    EXPECT_EQ(RunInkweave({"/O" + missing}, plain).Out,
              kBanner + "\nПуть к выходным файлам \"" + missing + "\" не найден!\n" + kKeyWaitWithoutTerminal)
        << locale;
  }
}

struct Streams {
  std::string Out;
  std::string Err;
};

// A run whose first book is a named pipe (named on the command line: walks
// never open pipes) that gets its book 1.3 seconds after the run opened it
// (so however long the start takes, under a wrapper too), then two books
// more: a run that lasts over a second. err is its standard error,
// read from errReader. One worker, so that the second book begins only once
// the first is done and the line shows the first one done.
Streams RunWithASlowFirstBook(const Stream& err, const Stream& errReader) {
  TempFolder books, tmp;
  const std::string pipe = books / "1-slow.fb2";
  EXPECT_TRUE(MakeNamedPipe(pipe));
  WriteFile(books / "2-book.fb2", SmallBook("Two"));
  WriteFile(books / "3-book.fb2", SmallBook("Three"));
  Pipe output = MakePipe();
  Child run = StartBinary({pipe, books / "2-book.fb2", books / "3-book.fb2"},
                          {.Tmpdir = tmp.Path(), .Out = &output.Write, .Err = &err, .Env = {{"INKWEAVE_JOBS", "1"}}});
  output.Write.Close();
  Stream writer = OpenForWriting(pipe);  // waits until the run opens it
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(Write(writer, SmallBook("One")));
  writer.Close();
  Streams streams;
  streams.Out = ReadToEnd(output.Read);
  EXPECT_EQ(run.Wait(), 0);
  streams.Err = Drain(errReader);
  EXPECT_EQ(ListTree(books.Path()), (std::vector<std::string>{"1-slow.UnNotes.fb2", "1-slow.fb2", "2-book.UnNotes.fb2",
                                                              "2-book.fb2", "3-book.UnNotes.fb2", "3-book.fb2"}));
  return streams;
}

// Standard error on a terminal: once the run has lasted a second, a line
// that rewrites itself, then a summary in its place. Standard output is the
// same as with standard error anywhere else, where nothing is written.
TEST(Progress, ShownOnlyOnATerminalAndNeverOnStandardOutput) {
  INKWEAVE_REQUIRE_POSIX("named pipes");
  const Terminal terminal = OpenTerminal();
  ASSERT_TRUE(terminal.Program.IsOpen());
  const Streams onTerminal = RunWithASlowFirstBook(terminal.Program, terminal.Controller);
  EXPECT_EQ(onTerminal.Out, kBanner + "\n");
  EXPECT_NE(onTerminal.Err.find("\r\x1b[K"), std::string::npos) << onTerminal.Err;
  EXPECT_NE(onTerminal.Err.find("1 books done, 0 failed, 0 archives, "), std::string::npos) << onTerminal.Err;
  const std::string summary = "\r\x1b[Kinkweave: 3 books, 0 failed, 0.0 MB in ";
  const std::size_t at = onTerminal.Err.rfind(summary);
  ASSERT_NE(at, std::string::npos) << onTerminal.Err;
  EXPECT_EQ(onTerminal.Err.substr(onTerminal.Err.size() - 4), " s\r\n") << "the summary ends it";

  const Pipe errors = MakePipe();
  const Streams elsewhere = RunWithASlowFirstBook(errors.Write, errors.Read);
  EXPECT_EQ(elsewhere.Out, onTerminal.Out);
  EXPECT_EQ(elsewhere.Err, "");
}

}  // namespace
}  // namespace inkweave::test
