// What a run writes, at scale and at the edges of the disk: outputs that
// wait for a later source hold no open file while they wait, books of one
// name are numbered one after another, a full disk fails the same books
// whatever the number of workers, and a folder that cannot be made is
// reported with the reason the system gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

namespace stdfs = std::filesystem;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n";

// A book by Иван Петров whose paragraphs each refer to one of its notes,
// led by a paragraph that reads mark, with, when imageBytes is not 0, an
// image of that many random bytes.
std::string Book(const std::string& title, const std::string& mark = "", int paragraphs = 1,
                 std::size_t imageBytes = 0) {
  std::string book = kHead +
                     "<description><title-info><author><first-name>Иван</first-name><last-name>Петров</last-name>"
                     "</author><book-title>" +
                     title + "</book-title></title-info></description>\n<body><section><p>" + mark + "</p>\n";
  const int notes = std::min(paragraphs, 500);
  for (int i = 0; i < paragraphs; ++i) {
    const std::string id = std::to_string(i % notes);
    book += "<p>Абзац " + std::to_string(i) + "<a l:href=\"#n" + id + "\" type=\"note\">[" + id + "]</a>.</p>\n";
  }
  book += "</section></body>\n<body name=\"notes\">";
  for (int i = 0; i < notes; ++i) {
    book += "<section id=\"n" + std::to_string(i) + "\"><p>Примечание " + std::to_string(i) + " к " + title +
            "</p></section>\n";
  }
  book += "</body>\n";
  if (imageBytes > 0) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(static_cast<unsigned>(imageBytes));
    book += "<binary id=\"i\" content-type=\"image/png\">";
    for (std::size_t i = 0; i < imageBytes / 3 * 4; ++i) book += kDigits[random() % 64];
    book += "</binary>\n";
  }
  return book + "</FictionBook>\n";
}

RunOptions In(const std::string& folder, int workers) {
  RunOptions options;
  options.WorkingDir = folder;
  options.Env["TMPDIR"] = folder + "tmp";
  options.Env["INKWEAVE_JOBS"] = std::to_string(workers);
  options.Timeout = std::chrono::seconds(300);
  MakeFolders(folder + "tmp");
  return options;
}

std::size_t TemporaryFilesBelow(const std::string& folder) {
  std::size_t count = 0;
  for (const std::string& path : ListTree(folder)) count += path.find(".inkweave-") != std::string::npos;
  return count;
}

// A re-run over a library whose outputs lie in folders it walks after the
// books: every output waits for its place to be read. Written in full and
// closed, the waiting outputs hold no open file, so a limit of 256 open
// files is far more than the run needs.
TEST(Outputs, WaitingOutputsHoldNoOpenFiles) {
  constexpr int kBooks = 300;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TempFolder scene;
    for (int i = 0; i < kBooks; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "b%03d.fb2", i);
      WriteFile(scene / ("lib/" + std::string(name)), Book("Книга " + std::to_string(i)));
    }
    // The first run writes the outputs into lib/П/Петров Иван/, which the
    // walk meets after the books.
    ASSERT_EQ(RunInkweave({"/F", "/R", "lib"}, In(scene.Path(), workers)).ExitCode, 0);
    const std::string outputs = scene / "lib/П/Петров Иван/";
    ASSERT_TRUE(Exists(outputs + "Петров Иван - Книга 7.UnNotes.fb2"));
    for (int i = 0; i < kBooks; ++i) {
      const std::string output = outputs + "Петров Иван - Книга " + std::to_string(i) + ".UnNotes.fb2";
      WriteFile(output, ReadFile(output) + "<!-- before the re-run -->\n");
    }

    RunOptions limited = In(scene.Path(), workers);
    limited.OpenFileLimit = 256;
    const RunResult rerun = RunInkweave({"/F", "/R", "lib"}, limited);
    EXPECT_EQ(rerun.ExitCode, 0) << rerun.Out;
    EXPECT_EQ(Lines(rerun.Out), std::vector<std::string>{kBanner});
    // Every waiting output took its place once the earlier one was read.
    for (int i = 0; i < kBooks; i += 37) {
      const std::string output = outputs + "Петров Иван - Книга " + std::to_string(i) + ".UnNotes.fb2";
      EXPECT_EQ(ReadFile(output).find("before the re-run"), std::string::npos) << output;
    }
    EXPECT_EQ(TemporaryFilesBelow(scene / "lib/"), 0u);
  }
}

// Books that come to one name take the numbers in walk order, however many
// there are: from folders into one output folder, and with /F from an
// archive whose books share author and title.
TEST(Outputs, BooksOfOneNameAreNumberedInWalkOrder) {
  constexpr int kBooks = 400;
  TempFolder scene;
  std::vector<ZipMember> members;
  for (int i = 1; i <= kBooks; ++i) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "%04d/", i);
    const std::string title = "T" + std::to_string(i);
    WriteFile(scene / ("lib/" + std::string(folder) + "book.fb2"), Book(title));
    members.emplace_back(std::string(folder, 4) + ".fb2", Book("Одна", title));
  }
  WriteZip(scene / "shelf/one title.zip", members);
  MakeFolders(scene / "out");
  MakeFolders(scene / "titles");

  struct Case {
    const char* What;
    std::vector<std::string> Args;
    std::string First;     // the name of the first book's output
    std::string Numbered;  // the others', with %d for the number
  } cases[] = {
      {"books of one name in many folders",
       {"/R", "/Oout", "lib"},
       "out/book.UnNotes.fb2",
       "out/book (%d).UnNotes.fb2"},
      {"books of one title in an archive",
       {"/F", "/Otitles", "shelf"},
       "titles/П/Петров Иван/Петров Иван - Одна.UnNotes.fb2",
       "titles/П/Петров Иван/Петров Иван - Одна (%d).UnNotes.fb2"},
  };
  // Numbering resolves each output's folder once, not once per number
  // tried: the paths the run resolves grow with the books, not with their
  // square (which, with each resolution a walk up the folders, made 4,000
  // books of one name take minutes). Counted where a library can be loaded
  // into the program.
  const bool counted = !WhyNoFaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RunOptions options = In(scene.Path(), 2);
    if (counted) InjectFaults({.ResolvedCountFile = scene / "resolved"}, options);
    const RunResult result = RunInkweave(c.Args, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Out;
    if (counted) {
      EXPECT_LE(std::stol(ReadFile(scene / "resolved")), 4 * kBooks) << "paths resolved";
    }
    for (int i = 1; i <= kBooks; ++i) {
      char numbered[512];
      std::snprintf(numbered, sizeof numbered, c.Numbered.c_str(), i);
      const std::string output = scene / (i == 1 ? c.First : std::string(numbered));
      ASSERT_TRUE(Exists(output)) << output;
      // The i-th book of the walk is the one marked T<i>.
      if (i % 50 == 1) {
        EXPECT_NE(ReadFile(output).find(">T" + std::to_string(i) + "<"), std::string::npos) << output;
      }
    }
  }
}

// A tmpfs mounted for the test, unmounted when it goes; Mounted() is false
// where the test may not mount one (not root, or in a container that
// forbids it).
class Tmpfs {
 public:
  Tmpfs(const std::string& folder, std::uint64_t bytes, bool readOnly) : folder_(folder) {
    MakeFolders(folder);
    if (::geteuid() != 0) return;
    std::string options = "size=" + std::to_string(bytes);
    if (readOnly) options += ",ro";
    mounted_ = RunProgram({"mount", "-t", "tmpfs", "-o", options, "tmpfs", folder}).ExitCode == 0;
  }
  ~Tmpfs() {
    if (mounted_) RunProgram({"umount", "-l", folder_});
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Two big books into an output folder that holds one of them: with one
// worker the second fails, as the first took the room. With several, the
// second is worked out first (the first takes longer) and its file takes
// the room before the first is saved; the first is still written in its
// turn, and the same book fails, with the same line. A small book after
// them is written either way.
TEST(Outputs, AFullDiskFailsTheBooksOneWorkerWouldFail) {
  TempFolder scene;
  WriteFile(scene / "lib/00-big.fb2", Book("Большая", "", 14000));
  WriteFile(scene / "lib/01-big.fb2", Book("Картинка", "", 1, 1700000));
  WriteFile(scene / "lib/02-small.fb2", Book("Малая"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/Oout", "lib"}, std::vector<std::string>{"/Z", "/Oout", "lib"}}) {
    SCOPED_TRACE(args.front());
    const bool packed = args.front() == "/Z";
    const std::string suffix = packed ? ".UnNotes.fb2.zip" : ".UnNotes.fb2";
    // The sizes of the outputs on a disk with room: the test disk holds the
    // bigger one and half the other.
    MakeFolders(scene / "out");
    ASSERT_EQ(RunInkweave(args, In(scene.Path(), 1)).ExitCode, 0);
    const std::uint64_t first = stdfs::file_size(scene / ("out/00-big" + suffix));
    const std::uint64_t second = stdfs::file_size(scene / ("out/01-big" + suffix));
    stdfs::remove_all(scene / "out");

    std::string lines;
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      Tmpfs out(scene / "out", std::max(first, second) + std::min(first, second) / 2, false);
      if (!out.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (the test needs root)";
      const RunResult result = RunInkweave(args, In(scene.Path(), workers));
      EXPECT_EQ(result.ExitCode, 1);
      const std::string failure = packed ? "out/01-big.UnNotes.fb2.zip zip error : No space left on device"
                                         : "lib/01-big.fb2 error EInOutError: Cannot write file "
                                           "\"out/01-big.UnNotes.fb2\". No space left on device";
      EXPECT_EQ(Lines(result.Out).at(1), failure) << result.Out;
      EXPECT_TRUE(Exists(scene / ("out/00-big" + suffix)));
      EXPECT_TRUE(Exists(scene / ("out/02-small" + suffix)));
      EXPECT_EQ(TemporaryFilesBelow(scene / "out/"), 0u);
      if (workers == 1) {
        lines = result.Out;
      } else {
        EXPECT_EQ(result.Out, lines);
      }
    }
  }
}

// A folder of an output that cannot be made is reported with the system's
// reason: a read-only disk says so.
TEST(Outputs, AFolderThatCannotBeMadeIsReportedWithItsReason) {
  TempFolder scene;
  WriteFile(scene / "lib/b.fb2", Book("Книга"));
  Tmpfs readOnly(scene / "ro", 1 << 20, true);
  std::string reason = "Read-only file system";
  if (!readOnly.Mounted()) {
    // Without a disk of its own, the test shows a folder it may not write.
    INKWEAVE_REQUIRE_POSIX("permission bits");
    if (::geteuid() == 0) GTEST_SKIP() << "a tmpfs cannot be mounted here, and permissions do not bind root";
    ::chmod((scene / "ro").c_str(), 0555);
    reason = "Permission denied";
  }
  const RunResult result = RunInkweave({"/F", "/Oro", "lib/b.fb2"}, In(scene.Path(), 1));
  EXPECT_EQ(result.ExitCode, 1);
  const std::vector<std::string> lines = Lines(result.Out);
  ASSERT_GE(lines.size(), 2u) << result.Out;
  EXPECT_EQ(lines[1], "lib/b.fb2 error EInOutError: Cannot create folder \"ro/П/Петров Иван/\". " + reason);
  ::chmod((scene / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace inkweave::test
