// Every source is read as it was before the run: an output never lands on a
// file that the run has yet to read, and a book with nothing to change is
// never written under a name other than its own. So a run gives the same
// lines and the same files with one worker or many, and keeps every source
// byte for byte where no output of its own belongs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

namespace stdfs = std::filesystem;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
    "<description><title-info><book-title>T</book-title></title-info></description>\n";

// A book without notes: nothing in it is ever changed.
std::string PlainBook(const std::string& text) {
  return kHead + "<body><section><p>" + text + "</p></section></body>\n</FictionBook>\n";
}

// A book whose paragraphs each refer to one note, the note reading text.
std::string NotedBook(const std::string& text, int paragraphs = 1) {
  std::string main = "<body><section>";
  for (int i = 0; i < paragraphs; ++i) main += "<p>" + text + "<a l:href=\"#n1\" type=\"note\">[1]</a>.</p>\n";
  return kHead + main + "</section></body>\n<body name=\"notes\"><section id=\"n1\"><p>Note of " + text +
         "</p></section></body>\n</FictionBook>\n";
}

// The output of an earlier run in mode 1 for the book.
std::string EmbeddedInModeOne(const std::string& book) {
  TempFolder scratch;
  WriteFile(scratch / "a.fb2", book);
  RunOptions options;
  options.WorkingDir = scratch.Path();
  options.Env["TMPDIR"] = scratch.Path();
  EXPECT_EQ(RunInkweave({"/1", "a.fb2"}, options).ExitCode, 0);
  return ReadFile(scratch / "a.UnNotes.fb2");
}

const std::string kBrokenBook = kHead + "<body><section><p>cut off</section></body>\n</FictionBook>\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below root by its relative path, with its content; an archive
// by its members' names and contents (their dates are those of the run).
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& path : ListTree(root)) {
    if (path.back() == '/') continue;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".zip") != 0) {
      files[path] = ReadFile(root + path);
      continue;
    }
    for (const ZipEntry& member : ReadZip(root + path)) files[path] += member.StoredName + "\n" + member.Data + "\n";
  }
  return files;
}

struct Outcome {
  std::vector<std::string> Lines;            // after the banner, before the key wait
  std::map<std::string, std::string> Files;  // every file below the library afterwards
};

// Copies library to a fresh folder, runs there with that many workers and a
// private TMPDIR, checks that nothing is left behind and that every file not
// named in written is as it was, and tells what the run printed and left.
Outcome RunWith(const std::string& library, const std::vector<std::string>& args, int workers,
                const std::vector<std::string>& created, const std::vector<std::string>& replaced) {
  TempFolder root;
  const std::string copy = root / "lib/";
  const std::string tmp = root / "tmp/";
  stdfs::copy(library, copy, stdfs::copy_options::recursive);
  MakeFolders(tmp);
  const TreeSnapshot before = SnapshotTree(copy);
  RunOptions options;
  options.WorkingDir = copy;
  options.Env["TMPDIR"] = tmp;
  options.Env["INKWEAVE_JOBS"] = std::to_string(workers);
  options.Timeout = std::chrono::seconds(300);
  const RunResult result = RunInkweave(args, options);
  // A run that met failures ends with the key wait, and fails.
  const bool failed = Contains(result.Out, "\nНажмите любую клавишу\n");
  EXPECT_EQ(result.ExitCode, failed ? 1 : 0) << result.Err;
  EXPECT_EQ(ListTree(tmp), std::vector<std::string>{}) << "no work folder left";
  ExpectOnlyChanged(before, SnapshotTree(copy), created, replaced);
  Outcome outcome;
  outcome.Files = Contents(copy);
  std::vector<std::string> lines = Lines(result.Out);
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) lines.erase(lines.begin());
  // The key wait finds no terminal.
  while (!lines.empty() && (lines.back().empty() || lines.back() == "Нажмите любую клавишу" ||
                            lines.back().rfind("Exception: ", 0) == 0)) {
    lines.pop_back();
  }
  outcome.Lines = lines;
  return outcome;
}

struct Case {
  const char* What;
  std::vector<std::string> Args;
  std::function<void(const std::string& library)> Write;
  std::vector<std::string> Created{};
  std::vector<std::string> Replaced{};
  std::vector<std::string> Lines{};
  std::function<void(const std::map<std::string, std::string>& files)> Check{};
};

std::vector<Case> Cases() {
  const bool small = RunsUnderWrapper();
  return {
      {"books whose names differ in letter case only keep their sources, with or without notes",
       {"/2", "."},
       [](const std::string& lib) {
         WriteFile(lib + "X.FB2", PlainBook("X upper, nothing to change"));
         WriteFile(lib + "X.fb2", NotedBook("X lower"));
         WriteFile(lib + "Y.Fb2", NotedBook("Y mixed"));
         WriteFile(lib + "Y.fb2", PlainBook("Y lower, nothing to change"));
         WriteFile(lib + "Z.FB2", NotedBook("Z upper"));
         WriteFile(lib + "Z.fb2", NotedBook("Z lower"));
       },
       {"X.UnNotes.fb2", "Y.UnNotes.fb2", "Z.UnNotes.fb2", "Z (2).UnNotes.fb2"},
       {},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("X.UnNotes.fb2"), "Note of X lower"));
         EXPECT_TRUE(Contains(files.at("Y.UnNotes.fb2"), "Note of Y mixed"));
         EXPECT_TRUE(Contains(files.at("Z.UnNotes.fb2"), "Note of Z upper"));
         EXPECT_TRUE(Contains(files.at("Z (2).UnNotes.fb2"), "Note of Z lower"));
       }},

      {"into an output folder a book with nothing to change is copied under its own name",
       {"/2", "/Oout", "in"},
       [](const std::string& lib) {
         MakeFolders(lib + "out");
         WriteFile(lib + "in/X.FB2", PlainBook("X upper, nothing to change"));
         WriteFile(lib + "in/X.fb2", NotedBook("X lower"));
         WriteFile(lib + "in/Y.Fb2", PlainBook("Y mixed, nothing to change"));
       },
       {"out/X.FB2", "out/X.UnNotes.fb2", "out/Y.Fb2"},
       {},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("out/X.FB2"), "X upper, nothing to change"));
         EXPECT_TRUE(Contains(files.at("out/Y.Fb2"), "Y mixed, nothing to change"));
       }},

      {"an output waits until the later source it replaces has been read",
       // A.UnNotes.fb2 comes first and is restored to A.fb2, which the run
       // reads later: A.fb2 is read as it was (its failure reported), then
       // the restored book takes its place. The first book is big, so that
       // with several workers the second is read long before the first is
       // done.
       {"/D", "."},
       [small](const std::string& lib) {
         WriteFile(lib + "A.UnNotes.fb2", EmbeddedInModeOne(NotedBook("Old", small ? 50 : 20000)));
         WriteFile(lib + "A.fb2", kBrokenBook);
       },
       {},
       {"A.fb2"},
       {"./A.fb2 error EDOMParseError: Opening and ending tag mismatch: p line 4 and section", "Line: 4",
        "<body><section><p>cut off</section></bod"},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("A.fb2"), "<p>Old<a l:href=\"#n1\" type=\"note\">[1]</a>.</p>"));
         EXPECT_FALSE(Contains(files.at("A.fb2"), "unnoted"));
       }},

      {"with /Z an archive that a later turn reads is updated only after it was read",
       // b.fb2 goes packed into out/, where the run reads an archive of that
       // name later: the archive's broken book is read as it was and
       // reported, then the update takes the archive's place.
       {"/Z", "/Oout", "lib", "out"},
       [small](const std::string& lib) {
         WriteFile(lib + "lib/b.fb2", NotedBook("B", small ? 50 : 20000));
         WriteZip(lib + "out/b.UnNotes.fb2.zip", {ZipMember("b.UnNotes.fb2", kBrokenBook)});
       },
       {},
       {"out/b.UnNotes.fb2.zip"},
       {"out/b.UnNotes.fb2.zip/b.UnNotes.fb2 error EDOMParseError: Opening and ending tag mismatch: p line 4 and "
        "section",
        "Line: 4", "<body><section><p>cut off</section></bod"},
       [](const std::map<std::string, std::string>& files) {
         const std::string& members = files.at("out/b.UnNotes.fb2.zip");
         EXPECT_EQ(members.rfind("b.UnNotes.fb2\n", 0), 0u);
         EXPECT_TRUE(Contains(members, "Note of B"));
         EXPECT_FALSE(Contains(members, "cut off"));
       }},

      {"an output keeps its place; a later book over its own source there takes the next number",
       // First's output waits for a.UnNotes.fb2, another book, to be read,
       // then lands; that book's own output would go where First's is.
       {"a.fb2", "a.UnNotes.fb2"},
       [small](const std::string& lib) {
         WriteFile(lib + "a.fb2", NotedBook("First", small ? 50 : 20000));
         WriteFile(lib + "a.UnNotes.fb2", NotedBook("Second"));
       },
       {"a.UnNotes (2).fb2"},
       {"a.UnNotes.fb2"},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("a.UnNotes.fb2"), "Note of First"));
         EXPECT_FALSE(Contains(files.at("a.UnNotes.fb2"), "Second"));
         EXPECT_TRUE(Contains(files.at("a.UnNotes (2).fb2"), "Note of Second"));
       }},

      {"a book over its own source keeps its output; a later book's output there takes the next number",
       // The other order: Second, an original book, is embedded over itself
       // first; First's output would replace it.
       {"a.UnNotes.fb2", "a.fb2"},
       [](const std::string& lib) {
         WriteFile(lib + "a.UnNotes.fb2", NotedBook("Second"));
         WriteFile(lib + "a.fb2", NotedBook("First"));
       },
       {"a (2).UnNotes.fb2"},
       {"a.UnNotes.fb2"},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("a.UnNotes.fb2"), "Note of Second"));
         EXPECT_TRUE(Contains(files.at("a (2).UnNotes.fb2"), "Note of First"));
       }},

      {"a rerun in another mode redoes an earlier output in its place, with no numbered copy",
       // a.UnNotes.fb2, an earlier run's output, comes first in the folder and
       // is redone over itself; a.fb2's output then replaces it.
       {"/2", "."},
       [](const std::string& lib) {
         WriteFile(lib + "a.fb2", NotedBook("First"));
         WriteFile(lib + "a.UnNotes.fb2", EmbeddedInModeOne(NotedBook("First")));
       },
       {},
       {"a.UnNotes.fb2"},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("a.UnNotes.fb2"), "<custom-info info-type=\"unnoted\">2<"));
         EXPECT_EQ(files.count("a (2).UnNotes.fb2"), 0u);
       }},

      {"the same for a book of an archive writing beside a later book",
       {"lib.zip", "X.UnNotes.fb2"},
       [small](const std::string& lib) {
         WriteZip(lib + "lib.zip", {ZipMember("X.fb2", NotedBook("First", small ? 50 : 20000))});
         WriteFile(lib + "X.UnNotes.fb2", NotedBook("Second"));
       },
       {"X.UnNotes (2).fb2"},
       {"X.UnNotes.fb2"},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("X.UnNotes.fb2"), "Note of First"));
         EXPECT_TRUE(Contains(files.at("X.UnNotes (2).fb2"), "Note of Second"));
       }},

      {"the same into an output folder over the outputs of an earlier run",
       // out/a.UnNotes.fb2 is Second's output in mode 1, which this run
       // redoes in mode 2 over itself, after First's output took its place.
       {"/2", "/Oout", "in", "out"},
       [small](const std::string& lib) {
         WriteFile(lib + "out/a.UnNotes.fb2", EmbeddedInModeOne(NotedBook("Second")));
         WriteFile(lib + "in/a.fb2", NotedBook("First", small ? 50 : 20000));
       },
       {"out/a.UnNotes (2).fb2"},
       {"out/a.UnNotes.fb2"},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("out/a.UnNotes.fb2"), "Note of First"));
         EXPECT_TRUE(Contains(files.at("out/a.UnNotes (2).fb2"), "Note of Second"));
         EXPECT_TRUE(Contains(files.at("out/a.UnNotes (2).fb2"), "<custom-info info-type=\"unnoted\">2<"));
       }},

      {"names that differ only in letter case are one name, as on FAT and Windows disks",
       // Written to a disk that tells them apart all the same: each book
       // keeps an output of its own wherever the outputs go, and the output
       // of a book of the archive waits for the later book whose name differs
       // from its own in case alone.
       {"/R", "/Oout", "lib", "shelf"},
       [](const std::string& lib) {
         MakeFolders(lib + "out");
         WriteFile(lib + "lib/a/Книга.fb2", NotedBook("upper"));
         WriteFile(lib + "lib/b/книга.fb2", NotedBook("lower"));
         WriteFile(lib + "lib/c/Plain.fb2", PlainBook("nothing to change"));
         WriteFile(lib + "lib/d/PLAIN.fb2", PlainBook("NOTHING TO CHANGE"));
         WriteZip(lib + "shelf/a.zip", {ZipMember("W.fb2", NotedBook("archived"))});
         WriteFile(lib + "shelf/w.UnNotes.fb2", NotedBook("beside"));
       },
       {"out/Книга.UnNotes.fb2", "out/книга (2).UnNotes.fb2", "out/Plain.fb2", "out/PLAIN (2).fb2", "out/W.UnNotes.fb2",
        "out/w.UnNotes (2).fb2"},
       {},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("out/Книга.UnNotes.fb2"), "Note of upper"));
         EXPECT_TRUE(Contains(files.at("out/книга (2).UnNotes.fb2"), "Note of lower"));
         EXPECT_TRUE(Contains(files.at("out/PLAIN (2).fb2"), "NOTHING TO CHANGE"));
         EXPECT_TRUE(Contains(files.at("out/W.UnNotes.fb2"), "Note of archived"));
         EXPECT_TRUE(Contains(files.at("out/w.UnNotes (2).fb2"), "Note of beside"));
       }},

      {"the same beside the sources",
       {"shelf"},
       [](const std::string& lib) {
         WriteZip(lib + "shelf/a.zip", {ZipMember("W.fb2", NotedBook("archived"))});
         WriteFile(lib + "shelf/w.UnNotes.fb2", NotedBook("beside"));
       },
       {"shelf/W.UnNotes.fb2", "shelf/w.UnNotes (2).fb2"},
       {},
       {},
       [](const std::map<std::string, std::string>& files) {
         EXPECT_TRUE(Contains(files.at("shelf/W.UnNotes.fb2"), "Note of archived"));
         EXPECT_TRUE(Contains(files.at("shelf/w.UnNotes (2).fb2"), "Note of beside"));
         EXPECT_TRUE(Contains(files.at("shelf/w.UnNotes.fb2"), "<p>beside<a"));
       }},
  };
}

TEST(SourceOrder, EverySourceIsReadAsItWasWhateverTheWorkers) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.What);
    TempFolder library;
    c.Write(library.Path());
    const Outcome one = RunWith(library.Path(), c.Args, 1, c.Created, c.Replaced);
    EXPECT_EQ(one.Lines, c.Lines);
    if (c.Check) c.Check(one.Files);
    for (int workers : {2, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const Outcome several = RunWith(library.Path(), c.Args, workers, c.Created, c.Replaced);
      EXPECT_EQ(several.Lines, one.Lines);
      EXPECT_TRUE(several.Files == one.Files) << "the files differ from those of one worker";
    }
  }
}

}  // namespace
}  // namespace inkweave::test
