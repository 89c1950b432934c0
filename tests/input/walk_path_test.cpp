#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"
#include "input/walker.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using test::TempFolder;
using test::WriteFile;

// Records every call the walk makes, in order, relative to the fixture root.
struct Recorder {
  explicit Recorder(std::string root) : root(std::move(root)) {}

  InputHandlers Handlers() {
    return {[this](const BookSource& book) { calls.push_back("book " + Relative(book.path)); },
            [this](const BookSource& archive) { calls.push_back("zip " + Relative(archive.path)); }};
  }
  std::string Relative(const std::string& path) const {
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
  }

  std::string root;
  std::vector<std::string> calls;
};

class WalkTest : public ::testing::Test {
 protected:
  WalkTest() : recorder(dir.Path()) {}

  void Walk(const std::string& path) { ProcessPath(path, recurse, recorder.Handlers()); }

  TempFolder dir;
  bool recurse = false;
  Recorder recorder;
};

// A tree with every kind of name the walk tells apart. Sorted by byte order,
// upper-case letters and "." come before lower-case ones.
void MakeTree(const std::string& root) {
  for (const char* name : {"b.fb2", "A.FB2", "c.Fb2", "d.fb2.zip", "e.fb2.bak", "f.txt", ".fb2", ".hidden.fb2",
                           "noext", "g.ZIP", "sub/s1.fb2", "sub/deeper/s2.fb2", "sub/deeper/s3.zip", "sub/t.fb2",
                           "sub2/u.fb2"}) {
    WriteFile(root + name, "x");
  }
  ::chmod((root + "b.fb2").c_str(), 0444);
}

TEST_F(WalkTest, FolderWithoutRecursionTakesOnlyItsOwnBooksAndArchives) {
  MakeTree(dir.Path());
  Walk(dir.Path());
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"book .fb2", "book .hidden.fb2", "book A.FB2", "book b.fb2",
                                                      "book c.Fb2", "zip d.fb2.zip", "zip g.ZIP"}));
}

TEST_F(WalkTest, RecursionIsDepthFirstInSortedOrder) {
  MakeTree(dir.Path());
  recurse = true;
  Walk(dir.Path());
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"book .fb2", "book .hidden.fb2", "book A.FB2", "book b.fb2", "book c.Fb2",
                                      "zip d.fb2.zip", "zip g.ZIP", "book sub/deeper/s2.fb2", "zip sub/deeper/s3.zip",
                                      "book sub/s1.fb2", "book sub/t.fb2", "book sub2/u.fb2"}));
}

TEST_F(WalkTest, SingleFileInput) {
  MakeTree(dir.Path());
  const struct {
    std::string path;
    std::vector<std::string> calls;
  } cases[] = {
      {"sub/deeper/s2.fb2", {"book sub/deeper/s2.fb2"}},  // taken even without recursion
      {"d.fb2.zip", {"zip d.fb2.zip"}},
      {"f.txt", {}},
      {"e.fb2.bak", {}},
      {"missing.fb2", {}},
      {"missing/", {}},
      {"sub", {}},  // a folder must be given with its trailing "/"
  };
  for (const auto& c : cases) {
    recorder.calls.clear();
    Walk(dir / c.path);
    EXPECT_EQ(recorder.calls, c.calls) << c.path;
  }
}

TEST_F(WalkTest, LinksToFoldersAreNotFollowedLinksToFilesAre) {
  WriteFile(dir / "books/a.fb2", "x");
  WriteFile(dir / "elsewhere/real.fb2", "x");
  ASSERT_EQ(::symlink(dir.Path().c_str(), (dir / "books/loop").c_str()), 0);  // a cycle
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "books/other").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere/real.fb2").c_str(), (dir / "books/link.fb2").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "books/pipe.fb2").c_str(), 0600), 0);  // never opened
  recurse = true;
  Walk(dir / "books/");
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"book books/a.fb2", "book books/link.fb2"}));
}

TEST_F(WalkTest, FilesWrittenDuringTheWalkAreNotMetAgain) {
  WriteFile(dir / "a.fb2", "x");
  WriteFile(dir / "c.fb2", "x");
  auto handlers = recorder.Handlers();
  auto record = handlers.processBook;
  handlers.processBook = [&](const BookSource& book) {
    record(book);
    WriteFile(book.path.substr(0, book.path.size() - 4) + ".UnNotes.fb2", "y");  // an output beside its source
  };
  ProcessPath(dir.Path(), recurse, handlers);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"book a.fb2", "book c.fb2"}));
}

TEST_F(WalkTest, AnExceptionFromAHandlerEndsTheWalk) {
  WriteFile(dir / "a.fb2", "x");
  WriteFile(dir / "b.fb2", "x");
  InputHandlers handlers{[&](const BookSource& book) {
                           recorder.calls.push_back(recorder.Relative(book.path));
                           throw std::runtime_error("stop");
                         },
                         nullptr};
  EXPECT_THROW(ProcessPath(dir.Path(), recurse, handlers), std::runtime_error);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a.fb2"}));
}

// A work folder is walked with its sub-folders, which are the folders the
// books were stored in, and every file carries where its output belongs.
TEST_F(WalkTest, AWorkFolderIsWalkedWholeAndItsFilesKeepTheirStoredFolders) {
  for (const char* name : {"work/a.fb2", "work/Автор/b.fb2", "work/Автор/inner/c.zip", "work/x.txt"}) {
    WriteFile(dir / name, "x");
  }
  BookSource archive = SourceOnDisk(dir / "lib/outer.zip");
  archive.storedFolders = "from-outer/";  // as for an archive found inside another one
  std::vector<BookSource> found;
  auto keep = [&](const BookSource& source) { found.push_back(source); };
  recurse = false;
  ProcessWorkFolder(std::make_shared<WorkFolderScope>(dir / "work/"), archive, nullptr, InputHandlers{keep, keep});
  ASSERT_EQ(found.size(), 3u);
  const std::pair<std::string, std::string> expected[] = {
      {"work/a.fb2", "from-outer/"}, {"work/Автор/b.fb2", "from-outer/Автор/"}, {"work/Автор/inner/c.zip", "from-outer/Автор/inner/"}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].path, dir / expected[i].first);
    EXPECT_EQ(found[i].storedFolders, expected[i].second);
    EXPECT_EQ(found[i].diskFile, dir / "lib/outer.zip");
    EXPECT_EQ(found[i].besideFolder, dir / "lib/");
    EXPECT_TRUE(found[i].fromArchive);
  }
}

TEST(StripExtension, CutsTheLastExtensionOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"book.fb2", "book"},       {"a.b.fb2", "a.b"},     {"name.", "name"},
      {".fb2", ".fb2"},           {"noext", "noext"},     {"", ""},
      {"archive.tar.gz", "archive.tar"}, {"dir.d/file", "dir"}, {"dir/.fb2", "dir/"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(StripExtension(name), expected) << name;
}

}  // namespace
}  // namespace inkweave
