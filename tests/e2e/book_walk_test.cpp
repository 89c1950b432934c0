// Books, folders and folder trees run through the built binary, and every
// book of the shared corpus.
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace inkweave::test {
namespace {

// The tests run the program on single books, folders and the corpus, then judge it by its console
// lines, the listing of the output folder and the content written. A run without failures prints
// the banner and nothing else, so comparing all lines with kBanner also rules out error reports.
// Where a written book must equal its source, Canonical reduces both to canonical XML, since
// loading drops layout blanks and bytes may differ. kMark is the start of the element that an
// embedded book carries; the embedding mode follows it as text.
const char kMark[] = "<custom-info info-type=\"unnoted\">";

// The title goes into the XML unescaped, so it must not hold an ampersand or a less-than sign.
std::string BookWithNote(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
         "xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
         "<description><title-info><author><first-name>Иван</first-name><last-name>Иванов</last-name></author>"
         "<book-title>" +
         title +
         "</book-title></title-info></description>\n"
         "<body><section><p>Текст<a l:href=\"#n1\" type=\"note\">[1]</a> дальше.</p></section></body>\n"
         "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Примечание.</p></section></body>\n"
         "</FictionBook>\n";
}

// Whitespace-only text nodes that loading drops: all but those inside the
// elements where a blank between words is text.
bool KeepsBlankText(const xmlNode* parent) {
  static const std::set<std::string> kKeep = {"p",        "v",     "subtitle", "text-author",   "td",  "th",  "strong",
                                              "emphasis", "style", "a",        "strikethrough", "sub", "sup", "code"};
  // libxml2 keeps the prefix out of name, so an element matches whatever its namespace. The
  // document node is no element and gives false.
  return parent != nullptr && parent->type == XML_ELEMENT_NODE &&
         kKeep.count(reinterpret_cast<const char*>(parent->name)) > 0;
}

// Only the four XML whitespace characters are blank; a no-break space is text. Null or empty
// content counts as blank, while a CDATA section has another node type and never does.
bool IsBlankText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  }
  return true;
}

void DropBlankText(xmlNode* parent) {
  xmlNode* child = parent->children;
  while (child != nullptr) {
    // Read before the child may be freed, since its next pointer goes with it.
    xmlNode* next = child->next;
    if (IsBlankText(child) && !KeepsBlankText(parent)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

// The canonical form (C14N 1.0 with comments) of a file, optionally after
// dropping the whitespace-only text nodes that loading drops.
std::string Canonical(const std::string& path, bool dropBlankText) {
  // NONET keeps the parser from fetching anything over the network, and HUGE lifts its size limits
  // for large books.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  // An ordinary string rather than a test failure, so that a caller can compare against it, as
  // EveryCorpusBook does for embedded books.
  if (doc == nullptr) return "(not well-formed)";
  // The cast works because xmlDoc starts with the same fields as xmlNode, children among them.
  if (dropBlankText) DropBlankText(reinterpret_cast<xmlNode*>(doc));
  xmlChar* bytes = nullptr;
  // Canonical XML is UTF-8 with a fixed attribute order and quoting, so files that differ only in
  // those compare equal. A negative size means failure.
  int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &bytes);
  std::string canonical = size < 0 ? "(no canonical form)" : std::string(reinterpret_cast<char*>(bytes), size);
  xmlFree(bytes);
  xmlFreeDoc(doc);
  return canonical;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(BookWalk, OneBookIsEmbeddedBesideItsSource) {
  TempFolder dir;
  const std::string book = BookWithNote("Книга");
  WriteFile(dir / "Book.fb2", book);
  RunResult result = RunInkweave({dir / "Book.fb2"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(Lines(result.Out), std::vector<std::string>{kBanner});  // no failure, no key wait
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Book.fb2"}));
  EXPECT_EQ(ReadFile(dir / "Book.fb2"), book);
  const std::string written = ReadFile(dir / "Book.UnNotes.fb2");
  // No mode was given, so the 1 after the mark shows the default.
  EXPECT_NE(written.find(std::string(kMark) + "1</custom-info>"), std::string::npos) << written;
  // The first and last hits differ only if the text occurs at least twice: once in the notes body
  // and once beside its reference.
  EXPECT_NE(written.find("Примечание."), written.rfind("Примечание.")) << "the note is copied into the text";

  // Run again on the output with the same mode: already done, written as it is.
  RunResult again = RunInkweave({dir / "Book.UnNotes.fb2"});
  EXPECT_EQ(Lines(again.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ReadFile(dir / "Book.UnNotes.fb2"), written);

  // Restoring it gives the book back under its first name, with the content it had.
  TempFolder out;
  // A separate output folder keeps the restored Book.fb2 from landing on the source it is compared
  // with.
  RunResult restored = RunInkweave({"/D", "/O" + out.Path(), dir / "Book.UnNotes.fb2"});
  EXPECT_EQ(Lines(restored.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ListTree(out.Path()), std::vector<std::string>{"Book.fb2"});
  // Only the source has its blanks dropped: it still holds the line breaks between elements, which
  // the program lost on loading.
  EXPECT_EQ(Canonical(out / "Book.fb2", false), Canonical(dir / "Book.fb2", true));
}

TEST(BookWalk, BooksNamedAsTheirOwnOutputAreWrittenOnlyWhenChanged) {
  INKWEAVE_REQUIRE_POSIX("permission bits");
  TempFolder dir;
  // No note body: nothing to change, so the book is not written at all.
  const std::string plainText =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<FictionBook "
      "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n  <body>\n    <p>\xd2\xe5\xea\xf1\xf2</p>\n"
      "  </body>\n</FictionBook>\n";
  WriteFile(dir / "Plain.fb2", plainText);
  // Already named as embedded: written over itself once embedded.
  WriteFile(dir / "Book.UnNotes.fb2", BookWithNote("Книга"));
  ASSERT_EQ(::chmod((dir / "Plain.fb2").c_str(), 0440), 0);
  // An unusual mode that a newly created file would hardly get by default, so finding it
  // afterwards shows it was carried over.
  ASSERT_EQ(::chmod((dir / "Book.UnNotes.fb2").c_str(), 0604), 0);
  struct stat plainBefore;
  ASSERT_EQ(::stat((dir / "Plain.fb2").c_str(), &plainBefore), 0);

  RunResult result = RunInkweave({dir.Path()});
  EXPECT_EQ(Lines(result.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Plain.fb2"}));
  struct stat plain, book;
  ASSERT_EQ(::stat((dir / "Plain.fb2").c_str(), &plain), 0);
  ASSERT_EQ(::stat((dir / "Book.UnNotes.fb2").c_str(), &book), 0);
  EXPECT_EQ(ReadFile(dir / "Plain.fb2"), plainText) << "layout and encoding as they were";
  // Equal bytes alone would not rule out a rewrite. The same inode shows the file was not
  // replaced, and the same modification time that it was not written in place.
  EXPECT_EQ(plain.st_ino, plainBefore.st_ino);
  EXPECT_EQ(plain.st_mtim.tv_sec, plainBefore.st_mtim.tv_sec);
  EXPECT_EQ(plain.st_mtim.tv_nsec, plainBefore.st_mtim.tv_nsec);
  EXPECT_EQ(plain.st_mode & 07777, 0440u);
  EXPECT_EQ(book.st_mode & 07777, 0604u) << "a book written over itself keeps its permissions";
  EXPECT_NE(ReadFile(dir / "Book.UnNotes.fb2").find(std::string(kMark) + "1</custom-info>"), std::string::npos);
}

TEST(BookWalk, FoldersWithAndWithoutRecursion) {
  TempFolder dir;
  WriteFile(dir / "a.fb2", BookWithNote("A"));
  WriteFile(dir / "sub/b.FB2", BookWithNote("B"));
  WriteFile(dir / "sub/deeper/c.fb2", BookWithNote("C"));
  WriteFile(dir / "sub/notes.txt", "not a book");

  // Without /R only a.fb2 is processed; the books under sub stay as they are.
  RunResult flat = RunInkweave({dir.Path()});
  EXPECT_EQ(Lines(flat.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"a.UnNotes.fb2", "a.fb2", "sub/", "sub/b.FB2",
                                                            "sub/deeper/", "sub/deeper/c.fb2", "sub/notes.txt"}));

  // b.FB2 shows that the extension matches in any case, and that the output gets a lower-case one.
  RunResult deep = RunInkweave({"/R", "/2", dir / "sub"});
  EXPECT_EQ(Lines(deep.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ListTree(dir.Path()),
            (std::vector<std::string>{"a.UnNotes.fb2", "a.fb2", "sub/", "sub/b.FB2", "sub/b.UnNotes.fb2", "sub/deeper/",
                                      "sub/deeper/c.UnNotes.fb2", "sub/deeper/c.fb2", "sub/notes.txt"}));
  EXPECT_NE(ReadFile(dir / "sub/deeper/c.UnNotes.fb2").find(std::string(kMark) + "2</custom-info>"), std::string::npos);
}

TEST(BookWalk, NamedByAuthorUnderAnOutputFolder) {
  TempFolder dir;
  TempFolder out;
  WriteFile(dir / "one.fb2", BookWithNote("Что? Где: когда"));
  WriteFile(dir / "two.fb2", BookWithNote("Второй"));
  RunResult result = RunInkweave({"/f", "/O" + out.Path(), dir.Path()});
  EXPECT_EQ(Lines(result.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"one.fb2", "two.fb2"}));
  // The path is the initial, then last and first name, then author and title. The question mark
  // and the colon each become an underscore, so "Что? Где: когда" gives "Что_ Где_ когда".
  EXPECT_EQ(ListTree(out.Path()),
            (std::vector<std::string>{"И/", "И/Иванов Иван/", "И/Иванов Иван/Иванов Иван - Второй.UnNotes.fb2",
                                      "И/Иванов Иван/Иванов Иван - Что_ Где_ когда.UnNotes.fb2"}));
}

TEST(BookWalk, BareFileNameWritesToTheCurrentFolder) {
  TempFolder dir;
  WriteFile(dir / "Book.fb2", BookWithNote("Книга"));
  RunOptions options;
  // The argument has no folder part, so the output must land in the child's working folder.
  options.WorkingDir = dir.Path();
  RunResult result = RunInkweave({"Book.fb2"}, options);
  EXPECT_EQ(Lines(result.Out), std::vector<std::string>{kBanner});
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Book.fb2"}));
}

// The corpus books that are not well-formed XML: two use an entity they do
// not define, one a prefix it does not bind.
const std::set<std::string> kNotWellFormed = {"ru-fbreader-minihelp-koi8r-undefined-entity.fb2",
                                              "ru-fbreader-minihelp-undefined-entity.fb2",
                                              "ru-gribov-demo-unbound-xlink-prefix.fb2"};

TEST(BookWalk, EveryCorpusBook) {
  std::vector<std::string> books;
  for (const std::string& name : CorpusFiles()) {
    if (EndsWith(name, ".fb2")) books.push_back(name);
  }
  if (books.empty()) GTEST_SKIP() << "the corpus is not there";
  TempFolder in;
  TempFolder out;
  for (const std::string& name : books) WriteFile(in / name, ReadFile(*CorpusPath(name)));

  RunResult result = RunInkweave({"/O" + out.Path(), in.Path()});
  EXPECT_EQ(result.ExitCode, 1) << "the books that are not well-formed fail";
  std::set<std::string> failed;
  for (const std::string& line : Lines(result.Out)) {
    std::size_t at = line.find(" error ");
    if (at == std::string::npos) continue;
    // The longer text must be found at the same position, which proves the exception class of
    // every failure line.
    EXPECT_EQ(line.find(" error EDOMParseError: "), at) << line;
    // Cuts the input folder off the front and the message off the end, leaving the bare file name
    // to compare with kNotWellFormed.
    failed.insert(line.substr(in.Path().size(), at - in.Path().size()));
  }
  EXPECT_EQ(failed, kNotWellFormed) << result.Out;

  std::set<std::string> written;
  for (const std::string& name : ListTree(out.Path())) written.insert(name);
  for (const std::string& name : books) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(in / name), ReadFile(*CorpusPath(name)));  // sources are never touched
    // Drops the four characters of ".fb2", which the filter above guarantees.
    const std::string stem = name.substr(0, name.size() - 4);
    // The output's name tells what happened: the source's own name means nothing was embedded, the
    // UnNotes name that notes were.
    const bool same = written.count(name) > 0;
    const bool embedded = written.count(stem + ".UnNotes.fb2") > 0;
    if (kNotWellFormed.count(name) > 0) {
      EXPECT_FALSE(same || embedded);
      continue;
    }
    // On two bools this is an exclusive or: exactly one of the two outputs must exist.
    ASSERT_TRUE(same != embedded);
    // An unchanged book is still written here, because /O gives it a path other than its source.
    if (same) {
      // Nothing to change: the content is what it was.
      EXPECT_EQ(Canonical(out / name, false), Canonical(in / name, true));
    } else {
      // Checks only the mark and that the XML is well-formed; that no content is lost is tested by
      // restoring, in CorpusBooksEmbeddedAndRestored.
      const std::string text = ReadFile(out / (stem + ".UnNotes.fb2"));
      EXPECT_NE(text.find("info-type=\"unnoted\""), std::string::npos);
      EXPECT_NE(Canonical(out / (stem + ".UnNotes.fb2"), false), "(not well-formed)");
    }
  }
  // The books without notes are among those left as they were.
  for (const char* name : {"en-chekhov-frost-nonotes.fb2", "ru-bulgakov-young-doctor-nonotes.fb2",
                           "ru-coolreader-manual-bom-nonotes.fb2"}) {
    EXPECT_EQ(written.count(name), 1u) << name;
  }
}

TEST(BookWalk, CorpusBooksEmbeddedAndRestored) {
  // Embedding in each mode and then restoring gives back the book's content.
  std::vector<std::string> books;
  for (const std::string& name : CorpusFiles()) {
    // The malformed books are left out so that both runs below must print the banner alone.
    if (EndsWith(name, ".fb2") && kNotWellFormed.count(name) == 0) books.push_back(name);
  }
  if (books.empty()) GTEST_SKIP() << "the corpus is not there";
  for (const char* mode : {"/1", "/2", "/3"}) {
    SCOPED_TRACE(mode);
    // Fresh folders for each mode, so that no output of one mode can pass for that of the next.
    TempFolder in;
    TempFolder embedded;
    TempFolder restored;
    for (const std::string& name : books) WriteFile(in / name, ReadFile(*CorpusPath(name)));
    RunResult embed = RunInkweave({mode, "/E", "/O" + embedded.Path(), in.Path()});
    EXPECT_EQ(Lines(embed.Out), std::vector<std::string>{kBanner});
    // Takes the whole folder of the first run, including books without notes, which must come
    // through under their own names too.
    RunResult restore = RunInkweave({"/D", "/O" + restored.Path(), embedded.Path()});
    EXPECT_EQ(Lines(restore.Out), std::vector<std::string>{kBanner});
    for (const std::string& name : books) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(Exists(restored / name));
      EXPECT_EQ(Canonical(restored / name, false), Canonical(in / name, true));
    }
  }
}

}  // namespace
}  // namespace inkweave::test
