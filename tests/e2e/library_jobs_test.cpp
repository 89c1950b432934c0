// A run over a mixed library gives the same console text and the same files
// whether its books are worked out on one thread or on several. The library
// mixes books with and without notes, books that fail to load, archives with
// folders and archives inside archives, a shelf of archives of one book each,
// damaged archives and damaged members, members stored under one path (the
// replace question, also answered on a terminal), an output archive that is
// already there for /Z, books that take the same output name (also in
// another letter case), and an output that waits for a later source; its first
// books are far bigger than the ones after them, so that with several workers
// the later books are done first and only committing in walk order keeps the
// lines and the numbered names where one worker puts them.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/faults.h"
#include "support/process.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

namespace stdfs = std::filesystem;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n";

std::string Description(const std::string& lastName, const std::string& title) {
  return "<description><title-info><author><first-name>Иван</first-name><last-name>" + lastName +
         "</last-name></author><book-title>" + title + "</book-title><lang>ru</lang></title-info></description>\n";
}

// A book of paragraphs, every seventh with a note reference when notes is
// true; the text varies with seed so that no two books are alike.
std::string Book(const std::string& lastName, const std::string& title, int paragraphs, bool notes, int seed) {
  std::string main = "<body><section><title><p>" + title + "</p></title>\n";
  std::string notesBody = "<body name=\"notes\"><title><p>Примечания</p></title>\n";
  int noteCount = 0;
  for (int i = 0; i < paragraphs; ++i) {
    main += "<p>Абзац " + std::to_string(i) + " книги " + std::to_string(seed) +
            ": снег шёл весь день, и дорога к станции пропала под ним";
    if (notes && i % 7 == 0) {
      const std::string id = "n" + std::to_string(++noteCount);
      main += "<a l:href=\"#" + id + "\" type=\"note\">[" + std::to_string(noteCount) + "]</a>";
      notesBody += "<section id=\"" + id + "\"><title><p>" + std::to_string(noteCount) + "</p></title><p>Примечание " +
                   std::to_string(noteCount) + " к книге " + std::to_string(seed) + "</p></section>\n";
    }
    main += ".</p>\n";
  }
  main += "</section></body>\n";
  return kHead + Description(lastName, title) + main + (noteCount > 0 ? notesBody + "</body>\n" : "") +
         "</FictionBook>\n";
}

// Not well-formed: loading it fails, and the run reports it and goes on.
std::string BrokenBook(int seed) {
  return kHead + Description("Сломанный", "Книга " + std::to_string(seed)) + "<body><section><p>оборвано" +
         std::string(static_cast<std::size_t>(seed % 5), ' ') + "</section></body>\n</FictionBook>\n";
}

// A book of the given length whose last tag is wrong: its failure comes only
// after the whole book is read.
std::string BrokenAtTheEnd(int paragraphs) {
  std::string book = Book("Сломанный", "В конце", paragraphs, true, 99);
  return book.replace(book.rfind("</FictionBook>"), 14, "</FictionBok>");
}

// Changes a byte of a stored member's data, found by text it holds, so that
// its check sum no longer matches.
void DamageMember(const std::string& archive, const std::string& text) {
  std::string bytes = ReadFile(archive);
  const std::size_t at = bytes.find(text);
  ASSERT_NE(at, std::string::npos) << archive;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  WriteFile(archive, bytes);
}

// Writes the library below root. scale divides the big books' sizes (under
// valgrind they are kept small).
void WriteLibrary(const std::string& root, int scale) {
  const int big = 12000 / scale;    // about 2 MB with its notes
  const int medium = 2500 / scale;  // about 400 KB
  const std::string lib = root + "lib/";
  MakeFolders(root + "out");  // for /O

  // The first shelf starts with its biggest books; everything after them is
  // done long before they are.
  WriteFile(lib + "a/00 Война.fb2", Book("Толстой", "Война", big, true, 1));
  WriteFile(lib + "a/01 Мир.fb2", Book("Толстой", "Мир", medium, true, 2));
  WriteFile(lib + "a/01a огромная.fb2", BrokenAtTheEnd(big / 2));
  for (int i = 2; i < 14; ++i) {
    const std::string name = lib + "a/" + (i < 10 ? "0" : "") + std::to_string(i);
    if (i % 5 == 3) {
      WriteFile(name + " сломана.fb2", BrokenBook(i));
    } else if (i % 4 == 0) {
      WriteFile(name + " без примечаний.fb2", Book("Чехов", "Рассказ " + std::to_string(i), 3 + i, false, i));
    } else {
      WriteFile(name + " книга.fb2", SmallBook("Повесть " + std::to_string(i), "Анна", "Автор" + std::to_string(i)));
    }
  }
  // Deeper folders, and the twin of the big book: same author and title, so
  // that under /F the two books take the same name and the later one, done
  // first, must still get the number.
  WriteFile(lib + "a/deep/er/twin.fb2", Book("Толстой", "Война", 5, true, 3));
  WriteFile(lib + "a/deep/er/zz.fb2", Book("Гоголь", "Нос", medium / 2, true, 4));
  WriteFile(lib + "a/deep/late broken.fb2", BrokenBook(7));
  WriteFile(lib + "a/deep/tiny.fb2", SmallBook("Крошка"));
  // Into one output folder it takes the name of er/zz.fb2, a bigger book before it.
  WriteFile(lib + "a/deep/zz.fb2", SmallBook("Крошка 2"));

  // Archives: one book; folders stored in the archive with books, a broken
  // book and a book without notes; an archive inside an archive inside an
  // archive; and a file that only has an archive's name.
  WriteZip(lib + "b/one.fb2.zip", {ZipMember("one.fb2", Book("Пушкин", "Выстрел", medium, true, 5))});
  WriteZip(lib + "b/shelf.zip", {ZipMember("Автор/Книга 1.fb2", Book("Лесков", "Левша", medium, true, 6)),
                                 ZipMember("Автор/Книга 2.fb2", SmallBook("Книга 2")).Stored(),
                                 ZipMember("Автор/сломана.fb2", BrokenBook(8)),
                                 ZipMember("Другой/Книга 1.fb2", Book("Лесков", "Левша", 4, false, 9)),
                                 ZipMember("Другой/Книга 3.fb2", SmallBook("Книга 3"))});
  const std::string scratch = root + "scratch/";
  WriteZip(scratch + "innermost.zip", {ZipMember("deepest.fb2", Book("Бунин", "Тёмные аллеи", medium, true, 10))});
  WriteZip(scratch + "inner.zip", {ZipMember("в глубине/inner.fb2", SmallBook("Внутри")),
                                   ZipMember("innermost.zip", ReadFile(scratch + "innermost.zip")).Stored(),
                                   ZipMember("inner broken.fb2", BrokenBook(11))});
  WriteZip(lib + "b/nested.zip", {ZipMember("outer.fb2", Book("Бунин", "Снаружи", 20, true, 12)),
                                  ZipMember("inner.zip", ReadFile(scratch + "inner.zip"))});
  stdfs::remove_all(scratch);
  WriteFile(lib + "b/damaged.zip", "PK\x03\x04 this is no archive");
  // A damaged member fails its whole archive, whichever worker meets it.
  WriteZip(lib + "b/member damaged.zip", {ZipMember("first.fb2", SmallBook("Первая")),
                                          ZipMember("second.fb2", Book("Блок", "Повреждена", 6, true, 13)).Stored(),
                                          ZipMember("third.fb2", SmallBook("Третья"))});
  DamageMember(lib + "b/member damaged.zip", "Повреждена");
  // Members under one path: the later one replaces the earlier (the answer
  // where nobody is asked); a member that fits nowhere fails the archive.
  WriteZip(lib + "b/twice.zip",
           {ZipMember("x/one.fb2", Book("Блок", "Первый", 8, true, 14)), ZipMember("y.fb2", SmallBook("Между")),
            ZipMember("x\\one.fb2", Book("Блок", "Второй", 9, true, 15))});
  WriteZip(lib + "b/zz clash.zip", {ZipMember("k.d/book.fb2", SmallBook("Папка")), ZipMember("k.d", "файл")});

  // A shelf of archives of one book each, one of them damaged.
  for (int i = 0; i < 12; ++i) {
    const std::string name = lib + "d/" + (i < 10 ? "0" : "") + std::to_string(i) + ".fb2.zip";
    const std::string title = "Архив " + std::to_string(i);
    WriteZip(name, {ZipMember(std::to_string(i) + ".fb2",
                              Book("Куприн", title, (i * 53 % 13) * 30 / scale + 2, i % 4 != 1, 40 + i))
                        .Stored()});
    if (i == 7) DamageMember(name, title);
  }

  // An output that waits, and names that differ in letter case alone (one
  // name, as on FAT and Windows disks): the book of a.zip is written beside
  // it as W.UnNotes.fb2, which waits for w.UnNotes.fb2 to be read; that book,
  // redone over itself, then takes the next number, as does кот.fb2 after
  // Кот.fb2 (and under /F the title КОТ after Кот).
  WriteZip(lib + "e/a.zip", {ZipMember("W.fb2", Book("Гаршин", "Сигнал", medium / 2, true, 60))});
  WriteFile(lib + "e/w.UnNotes.fb2", Book("Гаршин", "Красный цветок", 30, true, 61));
  WriteFile(lib + "e/Кот.fb2", Book("Бунин", "Кот", 20, true, 62));
  WriteFile(lib + "e/кот.fb2", Book("Бунин", "КОТ", 20, true, 63));

  // Where /Z puts the output of c/01.fb2 an archive is already there: the
  // book joins what it holds.
  WriteZip(lib + "c/01.UnNotes.fb2.zip", {ZipMember("keep.txt", "kept")});
  // A long shelf of small books of scattered sizes, with failures among
  // them and two more books that share a name under /F.
  for (int i = 0; i < 30; ++i) {
    const std::string name = lib + "c/" + (i < 10 ? "0" : "") + std::to_string(i);
    if (i % 9 == 4) {
      WriteFile(name + ".fb2", BrokenBook(20 + i));
    } else if (i == 6 || i == 25) {
      WriteFile(name + ".fb2", Book("Фет", "Стихи", i == 6 ? medium : 3, true, 20 + i));
    } else {
      WriteFile(name + ".fb2", Book("Автор " + std::to_string(i % 4), "Том " + std::to_string(i),
                                    (i * 37 % 11) * 40 / scale + 1, i % 3 != 0, 20 + i));
    }
  }
}

// Every file and folder below root, one per line, in order: a folder by its
// path; a file by its path, permission bits, size and a hash of its content;
// an archive by its path and permission bits, then its members in order, each
// by name, compression and a hash of its content (their dates are those of
// the run, so they are left out).
constexpr char kListTree[] = R"(
import hashlib, os, stat, sys, zipfile
root = sys.argv[1]
def members(path):
    try:
        with zipfile.ZipFile(path) as z:
            return [(i.filename, i.compress_type, hashlib.sha256(z.read(i)).hexdigest()) for i in z.infolist()]
    except zipfile.BadZipFile:
        return None
for folder, folders, files in os.walk(root):
    folders.sort()
    rel = os.path.relpath(folder, root)
    print('D', rel)
    for name in sorted(files):
        path = os.path.join(folder, name)
        mode = oct(stat.S_IMODE(os.lstat(path).st_mode))
        listed = members(path) if zipfile.is_zipfile(path) else None
        if listed is None:
            data = open(path, 'rb').read()
            print('F', os.path.join(rel, name), mode, len(data), hashlib.sha256(data).hexdigest())
        else:
            print('A', os.path.join(rel, name), mode)
            for member in listed:
                print('  M', *member)
)";

std::vector<std::string> DescribeTree(const std::string& root) {
  TempFolder scratch;
  WriteFile(scratch / "list.py", kListTree);
  RunResult result = RunProgram({"python3", scratch / "list.py", root});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return Lines(result.Out);
}

// Fails with the first line where the two differ, which says more than the
// whole of two long listings.
void ExpectSameLines(const std::vector<std::string>& one, const std::vector<std::string>& several,
                     const std::string& what) {
  for (std::size_t i = 0; i < std::max(one.size(), several.size()); ++i) {
    const std::string a = i < one.size() ? one[i] : "(none)";
    const std::string b = i < several.size() ? several[i] : "(none)";
    if (a != b) {
      ADD_FAILURE() << what << " differ at line " << i + 1 << ":\n  one worker:      " << a
                    << "\n  several workers: " << b;
      return;
    }
  }
}

struct SwitchSet {
  const char* name;
  std::vector<std::string> args;
  bool embedFirst = false;  // the library is one an embedding run has been over
  // Paths relative to the copy's root that the run must have written: the
  // runs being equal says nothing when neither did anything.
  std::vector<std::string> written{};
};

void PrintTo(const SwitchSet& set, std::ostream* out) { *out << set.name; }

class LibraryJobs : public ::testing::TestWithParam<SwitchSet> {};

struct RunOfCopy {
  RunResult result;
  std::vector<std::string> tree;
};

// A run in folder with the given number of workers and TMPDIR.
RunOptions RunIn(const std::string& folder, const std::string& tmp, int workers) {
  RunOptions options;
  options.WorkingDir = folder;
  options.Env["TMPDIR"] = tmp;
  options.Env["INKWEAVE_JOBS"] = std::to_string(workers);
  options.Timeout = std::chrono::seconds(300);
  return options;
}

// Copies the library to root/<label>/, runs there with the given number of
// workers and a private TMPDIR, and describes the tree it left.
RunOfCopy RunOnCopy(const std::string& library, const TempFolder& root, const std::string& label, const SwitchSet& set,
                    int workers) {
  const std::string copy = root / (label + "/");
  stdfs::copy(library, copy, stdfs::copy_options::recursive);
  const std::string tmp = root / (label + "-tmp/");
  MakeFolders(tmp);
  RunOfCopy run{RunInkweave(set.args, RunIn(copy, tmp, workers)), {}};
  EXPECT_FALSE(run.result.TimedOut) << label;
  // The library holds broken books, so the run fails. A sanitizer built
  // into the binary reports on standard error and ends the process with an
  // exit code of its own; the run itself writes neither.
  EXPECT_EQ(run.result.ExitCode, 1) << label << ":\n" << run.result.Err;
  EXPECT_EQ(run.result.Err, "") << label;
  EXPECT_EQ(ListTree(tmp), std::vector<std::string>{}) << label << ": no work folder left";
  for (const std::string& path : set.written) EXPECT_TRUE(Exists(copy + path)) << label << ": " << path;
  run.tree = DescribeTree(copy);
  return run;
}

TEST_P(LibraryJobs, SeveralWorkersGiveWhatOneGives) {
  const SwitchSet& set = GetParam();
  TempFolder root;
  const std::string library = root / "library/";
  WriteLibrary(library, RunsUnderWrapper() ? 40 : 1);
  if (set.embedFirst) {
    const RunResult embedding = RunInkweave({"/R", "/2", "lib"}, RunIn(library, root.Path(), 1));
    ASSERT_EQ(embedding.ExitCode, 1) << embedding.Out;
    ASSERT_TRUE(Exists(library + "lib/a/00 Война.UnNotes.fb2")) << embedding.Out;
  }

  const RunOfCopy one = RunOnCopy(library, root, "one", set, 1);
  const RunOfCopy several = RunOnCopy(library, root, "four", set, 4);

  // The failures are reported, so the console has more than the banner.
  const std::vector<std::string> lines = Lines(one.result.Out);
  ASSERT_GT(lines.size(), 8u) << one.result.Out;
  EXPECT_EQ(lines.front(), kBanner);
  EXPECT_TRUE(several.result.Out == one.result.Out) << "the console texts differ";
  ExpectSameLines(lines, Lines(several.result.Out), "console lines");
  ExpectSameLines(one.tree, several.tree, "trees");
}

INSTANTIATE_TEST_SUITE_P(
    Switches, LibraryJobs,
    ::testing::Values(SwitchSet{"Recurse",
                                {"/R", "lib"},
                                false,
                                {"lib/a/00 Война.UnNotes.fb2", "lib/c/06.UnNotes.fb2", "lib/e/W.UnNotes.fb2",
                                 "lib/e/w.UnNotes (2).fb2", "lib/e/кот (2).UnNotes.fb2"}},
                      SwitchSet{"NamesFromTitles",
                                {"/R", "/F", "lib"},
                                false,
                                {"lib/a/Т/Толстой Иван/Толстой Иван - Война.UnNotes.fb2",
                                 "lib/a/deep/er/Т/Толстой Иван/Толстой Иван - Война.UnNotes.fb2",
                                 "lib/e/Б/Бунин Иван/Бунин Иван - КОТ (2).UnNotes.fb2"}},
                      SwitchSet{
                          "Packed",
                          {"/R", "/Z", "lib"},
                          false,
                          {"lib/a/00 Война.UnNotes.fb2.zip", "lib/d/3.UnNotes.fb2.zip", "lib/b/x/one.UnNotes.fb2.zip"}},
                      SwitchSet{"RemovingEmbeddedNotes", {"/R", "/D", "lib"}, true, {"lib/a/00 Война.fb2"}},
                      SwitchSet{"OutputFolder",
                                {"/R", "/Oout", "lib"},
                                false,
                                {"out/00 Война.UnNotes.fb2", "out/zz (2).UnNotes.fb2", "out/w.UnNotes (2).fb2",
                                 "out/кот (2).UnNotes.fb2"}},
                      SwitchSet{"EverythingIntoOneFolder",
                                {"/R", "/F", "/Z", "/3", "/E", "/Oout", "lib"},
                                false,
                                {"out/Т/Толстой Иван/Толстой Иван - Война (2).UnNotes.fb2.zip",
                                 "out/Ф/Фет Иван/Фет Иван - Стихи (2).UnNotes.fb2.zip"}}),
    [](const ::testing::TestParamInfo<SwitchSet>& info) { return std::string(info.param.name); });

// The replace question on a terminal comes below the lines of every book
// before its archive, however many workers have books in hand, and the
// answers typed there decide which member each book comes from.
TEST(LibraryJobsOnATerminal, TheReplaceQuestionComesInItsTurn) {
  TempFolder root;
  const std::string library = root / "library/";
  // Big books first, so that with several workers they are still in hand
  // when the walk reaches the archive (under a wrapper, which slows every
  // book down, smaller ones do).
  const int scale = RunsUnderWrapper() ? 10 : 1;
  WriteFile(library + "lib/a/0.fb2", Book("Толстой", "Война", 6000 / scale, true, 1));
  WriteFile(library + "lib/a/1.fb2", Book("Толстой", "Мир", 3000 / scale, true, 2));
  WriteFile(library + "lib/a/2.fb2", BrokenAtTheEnd(3000 / scale));  // its line comes before the question
  WriteZip(library + "lib/b/twice.zip",
           {ZipMember("x/one.fb2", Book("Блок", "Первый", 8, true, 3)),
            ZipMember("x/one.fb2", Book("Блок", "Второй", 9, true, 4)), ZipMember("y.fb2", SmallBook("Между")),
            ZipMember("x\\one.fb2", Book("Блок", "Третий", 10, true, 5))});
  WriteFile(library + "lib/c/2.fb2", Book("Чехов", "После", 20, true, 6));

  auto runOnTerminal = [&](const std::string& label, int workers) {
    const std::string copy = root / (label + "/");
    stdfs::copy(library, copy, stdfs::copy_options::recursive);
    const std::string tmp = root / (label + "-tmp/");
    MakeFolders(tmp);
    const Terminal terminal = OpenTerminal();
    EXPECT_TRUE(terminal.Program.IsOpen());
    Child run = StartBinary({"/R", copy + "lib"}, {.Tmpdir = tmp,
                                                   .In = &terminal.Program,
                                                   .Out = &terminal.Program,
                                                   .Env = {{"INKWEAVE_JOBS", std::to_string(workers)}}});
    std::string out;
    for (const char* answer : {"n\n", "y\n"}) {
      std::string part;
      ReadUntil(terminal.Controller, "Replace existing file x/one.fb2?\r\n", part);
      out += part;
      EXPECT_TRUE(Write(terminal.Controller, answer));
    }
    // The broken book fails the run, which then waits for a key.
    std::string end;
    ReadUntil(terminal.Controller, "Нажмите любую клавишу\r\n", end);
    // A key pressed until the wait has taken one (it drops what came before it began).
    const auto deadline = std::chrono::steady_clock::now() + Patience();
    while (!run.HasEnded() && std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(Write(terminal.Controller, "x"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    out += end;
    EXPECT_EQ(run.Wait(), 1) << out;
    EXPECT_EQ(ListTree(tmp), std::vector<std::string>{}) << label << ": no work folder left";
    // The paths shown differ only by the copy's folder.
    for (std::size_t at = out.find(copy); at != std::string::npos; at = out.find(copy, at))
      out.replace(at, copy.size(), "");
    return RunOfCopy{RunResult{0, out, "", false}, DescribeTree(copy)};
  };
  const RunOfCopy one = runOnTerminal("one", 1);
  const RunOfCopy several = runOnTerminal("four", 4);
  EXPECT_LT(one.result.Out.find("2.fb2 error"), one.result.Out.find("File Exists Alert")) << one.result.Out;
  ExpectSameLines(Lines(one.result.Out), Lines(several.result.Out), "terminal lines");
  ExpectSameLines(one.tree, several.tree, "trees");
  // The first answer kept the first member, the second took the third.
  EXPECT_NE(ReadFile(root / "one/lib/b/x/one.UnNotes.fb2").find("Третий"), std::string::npos);
}

// A book whose binary of base64 noise makes it about megabytes MB.
std::string BookWithImage(const std::string& title, int megabytes, int seed) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string image(static_cast<std::size_t>(megabytes) * 1000000, 'A');
  std::uint32_t state = static_cast<std::uint32_t>(seed);
  for (char& c : image) {
    state = state * 1103515245u + 12345u;
    c = kAlphabet[(state >> 16) & 63];
  }
  std::string book = Book("Гоголь", title, 20, true, seed);
  return book.insert(book.rfind("</FictionBook>"),
                     "<binary id=\"i\" content-type=\"image/png\">" + image + "</binary>\n");
}

// A tmpfs of the given size at folder, in a mount namespace of this process's
// own: nobody else sees it, it goes with the process, and the runs started
// after it see it. Why not, when it cannot be mounted.
std::optional<std::string> MountTmpfs(const std::string& folder, std::uint64_t size) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mount --make-rprivate /: ") + std::strerror(errno);
  }
  const std::string options = "size=" + std::to_string(size);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return std::nullopt;
}

// Two archives whose books, in memory together, are more than the books of
// one archive may hold (a.zip: two of 29 MB; b.zip: one of 20 MB and a small
// one), with the work folder on a file system of 16 MB: nothing of them fits
// there, and every member is held in memory. Whether a member went to memory
// or the work folder (which then failed for lack of room) used to depend on
// what the other archive's books still held in the workers: with one worker
// all four books were done, with two or more b.zip failed. Each archive has
// its own memory now, and the run is the same with 1, 2 and 8 workers. A
// tmpfs is mounted where the test may; elsewhere the file system's figures
// are given to the binary through the fault library.
TEST(LibraryJobsInASmallWorkFolder, ArchivesGoWhereOneWorkerPutsThem) {
  if (RunsUnderWrapper()) GTEST_SKIP() << "books of tens of MB are too slow under a wrapper";
  TempFolder root;
  const std::string library = root / "library/";
  const std::string scratch = root / "scratch/";
  MakeFolders(library);
  WriteFile(scratch + "00-big.fb2", BookWithImage("Первая", 29, 1));
  WriteFile(scratch + "01-big.fb2", BookWithImage("Вторая", 29, 2));
  WriteFile(scratch + "big.fb2", BookWithImage("Третья", 20, 3));
  WriteFile(scratch + "tiny.fb2", SmallBook("Четвёртая"));
  RunPython(
      "import zipfile\n"
      "for archive, names in (('a.zip', ('00-big.fb2', '01-big.fb2')), ('b.zip', ('big.fb2', 'tiny.fb2'))):\n"
      "    with zipfile.ZipFile('" +
      library +
      "' + archive, 'w') as z:\n"
      "        for name in names: z.write('" +
      scratch + "' + name, name)\n");
  stdfs::remove_all(scratch);

  constexpr std::uint64_t kSmall = std::uint64_t{16} << 20;
  const std::string tmp = root / "tmp/";
  MakeFolders(tmp);
  std::optional<Faults> smallDisk;
  if (const std::optional<std::string> whyNot = MountTmpfs(tmp, kSmall)) {
    if (const std::optional<std::string> noFaults = WhyNoFaults()) {
      GTEST_SKIP() << "no tmpfs (" << *whyNot << "), and no faults: " << *noFaults;
    }
    smallDisk.emplace().DiskSpace = Faults::Disk{kSmall, kSmall};
  }
  std::vector<RunOfCopy> runs;
  for (const int workers : {1, 2, 8}) {
    const std::string copy = root / ("copy" + std::to_string(workers) + "/");
    stdfs::copy(library, copy);
    RunOptions options = RunIn(copy, tmp, workers);
    if (smallDisk) InjectFaults(*smallDisk, options);
    RunOfCopy run{RunInkweave({"a.zip", "b.zip"}, options), DescribeTree(copy)};
    EXPECT_EQ(run.result.ExitCode, 0) << workers << " workers:\n" << run.result.Out;
    EXPECT_EQ(ListTree(tmp), std::vector<std::string>{}) << workers << " workers: no work folder left";
    runs.push_back(std::move(run));
  }
  ::umount(tmp.c_str());
  EXPECT_EQ(runs[0].result.Out, kBanner + "\n");
  const std::vector<std::string> written{"00-big.UnNotes.fb2", "01-big.UnNotes.fb2", "big.UnNotes.fb2",
                                         "tiny.UnNotes.fb2"};
  for (const std::string& name : written) EXPECT_TRUE(Exists(root / "copy1/" + name)) << name;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    ExpectSameLines(Lines(runs[0].result.Out), Lines(runs[i].result.Out), "console lines");
    ExpectSameLines(runs[0].tree, runs[i].tree, "trees");
  }
}

}  // namespace
}  // namespace inkweave::test
