/*
 * Checks which paths ProcessPath hands to its book and archive handlers, and in what order. The
 * tests lay files in a temporary folder, set recurse_ where subfolders matter, walk, and compare
 * the recorded calls with the expected list. Extensions match in either case, links to files are
 * taken but links to folders are not, and a handler may write into the folder or throw while the
 * walk runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "input/walker.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using test::TempFolder;
using test::WriteFile;

// Records every call the walk makes, in order, relative to the fixture root.
struct Recorder {
  explicit Recorder(std::string root) : Root(std::move(root)) {}

  // Both handlers capture this, so the recorder must stay in place while they are in use.
  InputHandlers Handlers() {
    return {[this](const BookSource& book) { Calls.push_back("book " + Relative(book.Path)); },
            [this](const BookSource& archive) { Calls.push_back("zip " + Relative(archive.Path)); }};
  }
  // Strips the root as a plain prefix: with the root "/t/x/", the path "/t/x/sub/a.fb2" becomes
  // "sub/a.fb2". A path outside the root is kept whole.
  std::string Relative(const std::string& path) const {
    return path.compare(0, Root.size(), Root) == 0 ? path.substr(Root.size()) : path;
  }

  std::string Root;
  std::vector<std::string> Calls;
};

class WalkTest : public ::testing::Test {
 protected:
  WalkTest() : recorder_(dir_.Path()) {}

  void Walk(const std::string& path) { ProcessPath(path, recurse_, recorder_.Handlers()); }

  // Declared before recorder_ because members are built in this order and the recorder's
  // constructor argument reads the folder's path.
  TempFolder dir_;
  bool recurse_ = false;
  Recorder recorder_;
};

// A tree with every kind of name the walk tells apart. Sorted by byte order,
// upper-case letters and "." come before lower-case ones.
void MakeTree(const std::string& root) {
  for (const char* name :
       {"b.fb2", "A.FB2", "c.Fb2", "d.fb2.zip", "e.fb2.bak", "f.txt", ".fb2", ".hidden.fb2", "noext", "g.ZIP",
        "sub/s1.fb2", "sub/deeper/s2.fb2", "sub/deeper/s3.zip", "sub/t.fb2", "sub2/u.fb2"}) {
    WriteFile(root + name, "x");
  }
  ::chmod((root + "b.fb2").c_str(), 0444);
}

TEST_F(WalkTest, FolderWithoutRecursionTakesOnlyItsOwnBooksAndArchives) {
  MakeTree(dir_.Path());
  Walk(dir_.Path());
  EXPECT_EQ(recorder_.Calls, (std::vector<std::string>{"book .fb2", "book .hidden.fb2", "book A.FB2", "book b.fb2",
                                                       "book c.Fb2", "zip d.fb2.zip", "zip g.ZIP"}));
}

TEST_F(WalkTest, RecursionIsDepthFirstInSortedOrder) {
  MakeTree(dir_.Path());
  recurse_ = true;
  Walk(dir_.Path());
  // A subfolder is entered where its name sorts among the files: in sub/, "deeper" comes before
  // "s1.fb2", so s2 and s3 are met first.
  EXPECT_EQ(recorder_.Calls,
            (std::vector<std::string>{"book .fb2", "book .hidden.fb2", "book A.FB2", "book b.fb2", "book c.Fb2",
                                      "zip d.fb2.zip", "zip g.ZIP", "book sub/deeper/s2.fb2", "zip sub/deeper/s3.zip",
                                      "book sub/s1.fb2", "book sub/t.fb2", "book sub2/u.fb2"}));
}

TEST_F(WalkTest, SingleFileInput) {
  MakeTree(dir_.Path());
  const struct {
    std::string Path;
    std::vector<std::string> Calls;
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
    recorder_.Calls.clear();
    Walk(dir_ / c.Path);
    EXPECT_EQ(recorder_.Calls, c.Calls) << c.Path;
  }
}

TEST_F(WalkTest, LinksToFoldersAreNotFollowedLinksToFilesAre) {
  WriteFile(dir_ / "books/a.fb2", "x");
  WriteFile(dir_ / "elsewhere/real.fb2", "x");
  // The link leads to the folder that holds books/, so following it would come back to books/loop
  // without end.
  ASSERT_EQ(::symlink(dir_.Path().c_str(), (dir_ / "books/loop").c_str()), 0);  // a cycle
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "books/other").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "elsewhere/real.fb2").c_str(), (dir_ / "books/link.fb2").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "books/pipe.fb2").c_str(), 0600), 0);  // never opened
  recurse_ = true;
  Walk(dir_ / "books/");
  // The linked file is reported under the link's path, not its target's; the pipe is left out in
  // spite of its .fb2 name.
  EXPECT_EQ(recorder_.Calls, (std::vector<std::string>{"book books/a.fb2", "book books/link.fb2"}));
}

TEST_F(WalkTest, FilesWrittenDuringTheWalkAreNotMetAgain) {
  WriteFile(dir_ / "a.fb2", "x");
  WriteFile(dir_ / "c.fb2", "x");
  auto handlers = recorder_.Handlers();
  // A copy of the recording handler, taken before ProcessBook is replaced, so that the new one can
  // call it.
  auto record = handlers.ProcessBook;
  handlers.ProcessBook = [&](const BookSource& book) {
    record(book);
    // Drops the four characters of ".fb2": a.fb2 gives a.UnNotes.fb2, itself a name the walk would
    // take if it listed the folder again.
    WriteFile(book.Path.substr(0, book.Path.size() - 4) + ".UnNotes.fb2", "y");  // an output beside its source
  };
  ProcessPath(dir_.Path(), recurse_, handlers);
  EXPECT_EQ(recorder_.Calls, (std::vector<std::string>{"book a.fb2", "book c.fb2"}));
}

TEST_F(WalkTest, AnExceptionFromAHandlerEndsTheWalk) {
  WriteFile(dir_ / "a.fb2", "x");
  WriteFile(dir_ / "b.fb2", "x");
  InputHandlers handlers{[&](const BookSource& book) {
                           recorder_.Calls.push_back(recorder_.Relative(book.Path));
                           throw std::runtime_error("stop");
                         },
                         nullptr};
  EXPECT_THROW(ProcessPath(dir_.Path(), recurse_, handlers), std::runtime_error);
  EXPECT_EQ(recorder_.Calls, (std::vector<std::string>{"a.fb2"}));
}

}  // namespace
}  // namespace inkweave
