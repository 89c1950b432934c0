// What a run over a library writes, where, and over what: nothing but its
// outputs, never through a link, never over a file another book of the run
// wrote, never a book with nothing to change back over its source. Each case
// runs the built binary on a scratch folder with a private TMPDIR and checks
// the lines it prints, the files it creates or replaces, and that every other
// file is as it was: content, permissions, owner and modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n";

// A book without notes: nothing in it is ever changed.
std::string PlainBook(const std::string& text) {
  return kHead + "<description><title-info><book-title>" + text +
         "</book-title></title-info></description>\n<body><section><p>" + text +
         "</p></section></body>\n</FictionBook>\n";
}

// A book with one note and the given description.
std::string NotedBook(const std::string& description, const std::string& note) {
  return kHead + description +
         "\n<body><section><p>Text<a l:href=\"#n1\" type=\"note\">[1]</a> here.</p></section></body>\n"
         "<body name=\"notes\"><section id=\"n1\"><p>" +
         note + "</p></section></body>\n</FictionBook>\n";
}

// A book by Автор whose title is 276 letters long.
std::string LongTitledBook() {
  return NotedBook("<description><title-info><author><last-name>Автор</last-name></author><book-title>" +
                       Repeat("ж", 276) + "</book-title></title-info></description>",
                   "Note");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A scratch folder: what the run works on under root, its TMPDIR beside.
struct Scene {
  TempFolder Root;
  std::string Tmp = Root / "tmp/";
  Scene() { MakeFolders(Tmp); }
  std::string operator/(const std::string& relative) const { return Root / relative; }

  // Runs the binary in the scene's root, standard input from /dev/null.
  RunResult Run(const std::vector<std::string>& args) const {
    RunOptions options;
    options.WorkingDir = Root.Path();
    options.Env["TMPDIR"] = Tmp;
    return RunInkweave(args, options);
  }
};

// What a case expects of its run, paths relative to the scene's root.
struct Outcome {
  std::vector<std::string> Args;
  std::vector<std::string> Created{};   // new files and folders
  std::vector<std::string> Replaced{};  // files there before that the run rewrote
  // The lines after the banner; a run that met failures ends with the key
  // wait, which finds no terminal.
  std::vector<std::string> Reports{};
  std::function<void()> Check{};
};

struct Case {
  const char* What;
  std::function<Outcome(Scene&)> Prepare;
  // What the case needs that only a POSIX system has, if anything: where the
  // program under test runs elsewhere, the case is left out.
  const char* NeedsPosix = nullptr;
};

std::vector<Case> Cases() {
  return {
      {"a book from an archive with nothing to change replaces no file beside the archive",
       [](Scene& s) {
         WriteZip(s / "arch.zip", {ZipMember("bulgakov.fb2", PlainBook("A"))});
         WriteFile(s / "bulgakov.fb2", PlainBook("B, someone else's book"));
         return Outcome{{"arch.zip"}};
       }},

      {"with /Z an archive whose book has nothing to change is not rewritten",
       [](Scene& s) {
         WriteZip(s / "lib/bulgakov.fb2.zip", {ZipMember("bulgakov.fb2", PlainBook("A"))});
         return Outcome{{"/Z", "lib"}};
       }},

      {"with an output folder, an unchanged book from an archive is written there",
       [](Scene& s) {
         WriteZip(s / "lib/bulgakov.fb2.zip", {ZipMember("Автор/bulgakov.fb2", PlainBook("A"))});
         MakeFolders(s / "out");
         return Outcome{{"/Oout", "lib"}, {"out/Автор/", "out/Автор/bulgakov.fb2"}};
       }},

      {"an output path that is a link is replaced; what it led to is left alone",
       [](Scene& s) {
         WriteFile(s / "lib/book.fb2", NotedBook("<description/>", "Note"));
         WriteFile(s / "outside/victim.txt", "victim");
         EXPECT_EQ(::symlink("../outside/victim.txt", (s / "lib/book.UnNotes.fb2").c_str()), 0);
         // The walk also meets the link as a book: it is read, which is harmless.
         return Outcome{
             {"lib"},
             {},
             {"lib/book.UnNotes.fb2"},
             {"lib/book.UnNotes.fb2 error EDOMParseError: Start tag expected, '<' not found", "Line: 1", "victim"},
             [&s] {
               struct stat st;
               ASSERT_EQ(::lstat((s / "lib/book.UnNotes.fb2").c_str(), &st), 0);
               EXPECT_TRUE(S_ISREG(st.st_mode));
               EXPECT_TRUE(Contains(ReadFile(s / "lib/book.UnNotes.fb2"), "[</strong>Note"));
             }};
       },
       "symbolic links"},

      {"a linked book with nothing to change leaves the file it leads to alone",
       [](Scene& s) {
         WriteFile(s / "outside/y.fb2", PlainBook("Y"));
         MakeFolders(s / "lib");
         EXPECT_EQ(::symlink("../outside/y.fb2", (s / "lib/x.fb2").c_str()), 0);
         return Outcome{{"lib"}};
       },
       "symbolic links"},

      {"a book with nothing to change is not written over itself, read-only or not",
       [](Scene& s) {
         WriteFile(s / "lib/plain.fb2",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook>\n  <body>\n"
                   "    <p>laid out</p>\n  </body>\n</FictionBook>\n");
         WriteFile(s / "lib/protected.fb2", PlainBook("P"));
         ::chmod((s / "lib/protected.fb2").c_str(), 0444);
         WriteFile(s / "ro/book.fb2", PlainBook("R"));
         ::chmod((s / "ro").c_str(), 0555);
         return Outcome{{"lib", "ro"}};
       },
       "permission bits"},

      {"/Z replaces the member by the book just made, whatever the dates",
       [](Scene& s) {
         WriteFile(s / "b.fb2", NotedBook("<description><title-info/></description>", "Note"));
         // An earlier run in mode 1, its member dated ahead of any new file.
         RunResult first = s.Run({"/z", "/1", "b.fb2"});
         EXPECT_EQ(Lines(first.Out), std::vector<std::string>{kBanner});
         WriteZip(s / "b.UnNotes.fb2.zip",
                  {ZipMember("b.UnNotes.fb2", ReadZip(s / "b.UnNotes.fb2.zip")[0].Data).Time({2099, 1, 1, 0, 0, 0}),
                   ZipMember("someone's notes.txt", "keep me")});
         return Outcome{{"/z", "/3", "b.fb2"}, {}, {"b.UnNotes.fb2.zip"}, {}, [&s] {
                          std::vector<ZipEntry> entries = ReadZip(s / "b.UnNotes.fb2.zip");
                          ASSERT_EQ(entries.size(), 2u);
                          EXPECT_TRUE(Contains(entries[0].Data, "<custom-info info-type=\"unnoted\">3<"));
                          EXPECT_EQ(entries[1].Data, "keep me");
                        }};
       }},

      {"books of one name in different folders of an archive all come out",
       [](Scene& s) {
         std::vector<ZipMember> members;
         Outcome outcome{{"lib.zip"}};
         for (int folder = 1; folder <= 4; ++folder) {
           const std::string name = "Автор " + std::to_string(folder);
           outcome.Created.push_back(name + "/");
           for (int book = 1; book <= 5; ++book) {
             const std::string title = "Книга " + std::to_string(book);
             members.emplace_back(name + "/" + title + ".fb2", NotedBook("<description/>", name + ", " + title));
             outcome.Created.push_back(name + "/" + title + ".UnNotes.fb2");
           }
         }
         WriteZip(s / "lib.zip", members);
         outcome.Check = [&s] {
           EXPECT_TRUE(Contains(ReadFile(s / "Автор 3/Книга 2.UnNotes.fb2"), "Автор 3, Книга 2"));
         };
         return outcome;
       }},

      {"outputs of one name from different books of a run get numbers",
       [](Scene& s) {
         // Two books without author and title under /F, two same-named books
         // of two folders into one output folder, same-named books of two
         // archives in one folder, each also with /Z.
         const std::string anonymous = "<description><title-info/></description>";
         WriteFile(s / "f/one.fb2", NotedBook(anonymous, "One"));
         WriteFile(s / "f/two.fb2", NotedBook(anonymous, "Two"));
         WriteFile(s / "r/a/Book.fb2", NotedBook("<description/>", "From a"));
         WriteFile(s / "r/b/Book.fb2", NotedBook("<description/>", "From b"));
         WriteZip(s / "z/1.zip", {ZipMember("Book.fb2", NotedBook("<description/>", "From 1"))});
         WriteZip(s / "z/2.zip", {ZipMember("Book.fb2", NotedBook("<description/>", "From 2"))});
         MakeFolders(s / "out");
         MakeFolders(s / "packed");
         const RunResult packed = s.Run({"/R", "/Z", "/Opacked", "r"});
         EXPECT_EQ(Lines(packed.Out), std::vector<std::string>{kBanner});
         return Outcome{{"/F", "f", "/R", "/Oout", "r", "z"},
                        {"out/u/", "out/u/unknown/", "out/u/unknown/unknown - .UnNotes.fb2",
                         "out/u/unknown/unknown -  (2).UnNotes.fb2", "out/u/unknown/unknown -  (3).UnNotes.fb2",
                         "out/u/unknown/unknown -  (4).UnNotes.fb2", "out/u/unknown/unknown -  (5).UnNotes.fb2",
                         "out/u/unknown/unknown -  (6).UnNotes.fb2"},
                        {},
                        {},
                        [&s] {
                          EXPECT_TRUE(Contains(ReadFile(s / "out/u/unknown/unknown - .UnNotes.fb2"), "One"));
                          EXPECT_TRUE(Contains(ReadFile(s / "out/u/unknown/unknown -  (6).UnNotes.fb2"), "From 2"));
                          EXPECT_EQ(ListTree(s / "packed"),
                                    (std::vector<std::string>{"Book (2).UnNotes.fb2.zip", "Book.UnNotes.fb2.zip"}));
                          std::vector<ZipEntry> second = ReadZip(s / "packed/Book (2).UnNotes.fb2.zip");
                          ASSERT_EQ(second.size(), 1u);
                          EXPECT_EQ(second[0].StoredName, "Book (2).UnNotes.fb2");
                          EXPECT_TRUE(Contains(second[0].Data, "From b"));
                        }};
       }},

      {"without /F, same-named books of two archives and two folders get numbers",
       [](Scene& s) {
         WriteZip(s / "z/1.zip", {ZipMember("Book.fb2", NotedBook("<description/>", "From 1"))});
         WriteZip(s / "z/2.zip", {ZipMember("Book.fb2", NotedBook("<description/>", "From 2"))});
         WriteFile(s / "r/a/Book.fb2", NotedBook("<description/>", "From a"));
         WriteFile(s / "r/b/Book.fb2", NotedBook("<description/>", "From b"));
         MakeFolders(s / "out");
         return Outcome{{"z", "/R", "/Oout", "r"},
                        {"out/Book (2).UnNotes.fb2", "out/Book (3).UnNotes.fb2", "out/Book (4).UnNotes.fb2",
                         "out/Book.UnNotes.fb2"},
                        {},
                        {},
                        [&s] {
                          EXPECT_TRUE(Contains(ReadFile(s / "out/Book.UnNotes.fb2"), "From 1"));
                          EXPECT_TRUE(Contains(ReadFile(s / "out/Book (4).UnNotes.fb2"), "From b"));
                        }};
       }},

      {"a rerun over books and their earlier outputs adds no numbered copies",
       [](Scene& s) {
         WriteFile(s / "lib/Book.fb2", NotedBook("<description/>", "Note"));
         WriteZip(s / "lib/Other.fb2.zip", {ZipMember("Other.fb2", NotedBook("<description/>", "Other"))});
         RunResult first = s.Run({"/1", "lib"});
         EXPECT_EQ(Lines(first.Out), std::vector<std::string>{kBanner});
         return Outcome{{"/2", "lib"}, {}, {"lib/Book.UnNotes.fb2", "lib/Other.UnNotes.fb2"}, {}, [&s] {
                          EXPECT_TRUE(Contains(ReadFile(s / "lib/Book.UnNotes.fb2"), "unnoted\">2<"));
                          EXPECT_TRUE(Contains(ReadFile(s / "lib/Other.UnNotes.fb2"), "unnoted\">2<"));
                        }};
       }},

      {"/F names from pretty-printed descriptions have no line breaks",
       [](Scene& s) {
         WriteFile(s / "frost.fb2",
                   NotedBook("<description>\n  <title-info>\n    <author>\n      <first-name>\n        Anton "
                             "Pavlovich\n      </first-name>\n      <last-name>\n        Chekhov\n      "
                             "</last-name>\n    </author>\n    <book-title>\n      Frost\n    </book-title>\n  "
                             "</title-info>\n</description>",
                             "Note"));
         return Outcome{{"/F", "frost.fb2"},
                        {"C/", "C/Chekhov Anton Pavlovich/",
                         "C/Chekhov Anton Pavlovich/Chekhov Anton Pavlovich - Frost.UnNotes.fb2"}};
       }},

      {"a 242-byte output name is written",
       [](Scene& s) {
         const std::string stem(230, 'a');
         WriteFile(s / (stem + ".fb2"), NotedBook("<description/>", "Note"));
         return Outcome{{stem + ".fb2"}, {stem + ".UnNotes.fb2"}};
       }},

      {"a 276-letter title under /F is cut to the longest name there may be",
       [](Scene& s) {
         WriteFile(s / "long.fb2", LongTitledBook());
         // "Автор - " is 13 bytes, each letter 2: 13 + 230 + 12 = 255.
         const std::string cut = "Автор - " + Repeat("ж", 115) + ".UnNotes.fb2";
         return Outcome{{"/F", "long.fb2"}, {"А/", "А/Автор/", "А/Автор/" + cut}};
       }},

      {"with /Z the archive's name is cut instead, and holds the book under its own name",
       [](Scene& s) {
         WriteFile(s / "long.fb2", LongTitledBook());
         const std::string cut = "Автор - " + Repeat("ж", 113) + ".UnNotes.fb2";  // 251 bytes, and ".zip"
         return Outcome{{"/F", "/Z", "long.fb2"}, {"А/", "А/Автор/", "А/Автор/" + cut + ".zip"}, {}, {}, [&s, cut] {
                          std::vector<ZipEntry> entries = ReadZip(s / ("А/Автор/" + cut + ".zip"));
                          ASSERT_EQ(entries.size(), 1u);
                          EXPECT_EQ(entries[0].Data.substr(0, 5), "<?xml");
                        }};
       }},
  };
}

// No temporary file of a write may stay anywhere below root.
void ExpectNoTemporaryFiles(const std::string& root) {
  for (const std::string& path : ListTree(root)) {
    EXPECT_FALSE(Contains(path, ".inkweave-")) << path;
  }
}

TEST(LibrarySafety, EachRunWritesOnlyItsOutputs) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.What);
    if (c.NeedsPosix != nullptr && !ProgramIsPosix()) continue;
    Scene scene;
    Outcome outcome = c.Prepare(scene);
    const TreeSnapshot before = SnapshotTree(scene.Root.Path(), "tmp/");
    RunResult result = scene.Run(outcome.Args);

    // A failure reported is a failed run.
    EXPECT_EQ(result.ExitCode, outcome.Reports.empty() ? 0 : 1);
    EXPECT_FALSE(result.TimedOut);
    std::vector<std::string> expected{kBanner};
    expected.insert(expected.end(), outcome.Reports.begin(), outcome.Reports.end());
    if (!outcome.Reports.empty()) {
      expected.push_back("");
      expected.push_back("Нажмите любую клавишу");
    }
    std::vector<std::string> lines = Lines(result.Out);
    if (!outcome.Reports.empty() && !lines.empty()) {
      EXPECT_EQ(lines.back().rfind("Exception: GetNumberOfConsoleInputEvents failed ", 0), 0u) << lines.back();
      lines.pop_back();
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ListTree(scene.Tmp), std::vector<std::string>{}) << "no work folder left";
    ExpectNoTemporaryFiles(scene.Root.Path());
    ExpectOnlyChanged(before, SnapshotTree(scene.Root.Path(), "tmp/"), outcome.Created, outcome.Replaced);
    if (outcome.Check) outcome.Check();
  }
}

}  // namespace
}  // namespace inkweave::test
