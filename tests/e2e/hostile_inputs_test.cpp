// Hostile and broken inputs run through the built binary. Whatever it is
// given, a run prints the expected report lines, ends with exit code 0 and
// without a signal or a sanitizer report, writes nothing but the outputs it
// is meant to write, leaves every other file byte for byte as it was and no
// work folder behind, and stays within a time and a memory bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kTimeLimit{60};
constexpr long kPeakMemoryKiB = 1024 * 1024;
// AddressSanitizer reserves terabytes of address space for its shadow, so
// the address-space limit is set in the plain build only; the peak memory
// bound holds in every build.
constexpr std::uint64_t kAddressSpaceLimit = std::uint64_t{4} << 30;

const std::string kSecret = "SECRET-7f3a91c2-MUST-NOT-LEAK";

// ---------------------------------------------------------------- books

const std::string kNamespaces =
    "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\"";

// A small book with one note; extra goes into the description, text into the
// paragraph before the reference.
std::string Book(const std::string& descriptionExtra = "", const std::string& text = "Текст") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook " + kNamespaces +
         ">\n"
         "<description><title-info><author><last-name>Автор</last-name></author><book-title>Книга</book-title>"
         "</title-info>" +
         descriptionExtra +
         "</description>\n"
         "<body><section><p>" +
         text +
         "<a l:href=\"#n1\" type=\"note\">[1]</a> дальше.</p></section></body>\n"
         "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Примечание.</p></section></body>\n"
         "</FictionBook>\n";
}

std::string Mark(const std::string& number) {
  return "<custom-info info-type=\"unnoted\">" + number + "</custom-info>";
}

// A book whose note was embedded in mode 2: a reference holder storing
// storedName, then the note marker.
std::string EmbeddedBook(const std::string& storedName) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook " + kNamespaces +
         ">\n"
         "<description><title-info><book-title>Книга</book-title></title-info>" +
         Mark("2") +
         "</description>\n"
         "<body><section><p>Текст<style name=\"" +
         storedName +
         "\"/><style name=\"notes\"><strong> [1, </strong>Примечание.<strong>]</strong></style> дальше.</p>"
         "</section></body>\n"
         "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Примечание.</p></section></body>\n"
         "</FictionBook>\n";
}

void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Ten levels of entities, each naming the one below ten times: 10^9 copies
// of "lol" once expanded.
std::string LaughsDeclarations() {
  std::string declarations = "<!ENTITY a0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    declarations += "<!ENTITY a" + std::to_string(i) + " \"" + Repeat("&a" + std::to_string(i - 1) + ";", 10) + "\">";
  }
  return declarations;
}

std::string Base64(const std::string& bytes) {
  TempFolder dir;
  WriteFile(dir / "bytes", bytes);
  std::string out =
      RunPython("import base64\nprint(base64.b64encode(open('" + dir / "bytes" + "', 'rb').read()).decode())");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// UTF-16LE with its byte-order mark, for an ASCII text.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Pseudo-random base64 text, the same for the same length.
std::string Base64Noise(std::size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(length, 'A');
  std::uint32_t state = 12345;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = kAlphabet[(state >> 16) & 63];
  }
  return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------- the scene

// A root folder holding the inputs under in/ and the run's TMPDIR under tmp/.
struct Scene {
  TempFolder Root;
  std::string In = Root / "in/";
  std::string Tmp = Root / "tmp/";

  Scene() {
    MakeFolders(In);
    MakeFolders(Tmp);
  }
  std::string operator/(const std::string& relative) const { return In + relative; }
};

// One expected line of output: its exact text, or its beginning.
struct Line {
  std::string Text;
  bool Prefix = false;
};

Line Exact(std::string text) { return {std::move(text), false}; }
Line StartsWith(std::string text) { return {std::move(text), true}; }
Line AnyLine() { return {"", true}; }

// The three lines of a book that is not well-formed: the report, the line
// number, the excerpt of the faulty line.
std::vector<Line> ParseError(const std::string& path, const std::string& reason, int line, const std::string& excerpt) {
  return {Exact(path + " error EDOMParseError: " + reason), Exact("Line: " + std::to_string(line)), Exact(excerpt)};
}

std::vector<Line> ParseErrorAnyExcerpt(const std::string& path, const std::string& reason, int line) {
  return {Exact(path + " error EDOMParseError: " + reason), Exact("Line: " + std::to_string(line)), AnyLine()};
}

std::vector<Line> Join(std::initializer_list<std::vector<Line>> groups) {
  std::vector<Line> all;
  for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// What a case expects of its run.
struct Outcome {
  std::vector<std::string> Args{};
  // The lines between the banner and the key wait; none: the run went through
  // without a failure and prints the banner alone.
  std::vector<Line> Reports{};
  // What the run creates, relative to the scene's root; folders end with "/".
  std::vector<std::string> Written{};
  // Further checks of what was written.
  std::function<void()> Check{};
  // Runs only where the address space can be limited to this many bytes.
  std::optional<std::uint64_t> AddressSpaceLimit{};
  // Runs without a limit on its address space, and must peak below this.
  std::optional<long> PeakMemoryKiB{};
  // Must end within this time (stretched under a wrapper), not kTimeLimit.
  std::optional<std::chrono::seconds> TimeLimit{};
  // The files of the run's TMPDIR (its work folders) must never hold more
  // than this many bytes together, as often as a sampler looks.
  std::optional<std::uint64_t> WorkFolderBound{};
};

struct Case {
  const char* What;
  std::function<Outcome(Scene&)> Prepare;
  // What the case needs that only a POSIX system has, if anything: where the
  // program under test runs elsewhere, the case is left out.
  const char* NeedsPosix = nullptr;
};

// ---------------------------------------------------------------- checks

void ExpectOutput(const std::string& out, const std::vector<Line>& reports) {
  std::vector<Line> expected{Exact(kBanner)};
  expected.insert(expected.end(), reports.begin(), reports.end());
  if (!reports.empty()) {
    // The key wait, which finds no terminal and goes on.
    expected.push_back(Exact(""));
    expected.push_back(Exact("Нажмите любую клавишу"));
    expected.push_back(StartsWith("Exception: GetNumberOfConsoleInputEvents failed "));
  }
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& want = expected[i];
    if (want.Prefix) {
      EXPECT_EQ(lines[i].substr(0, want.Text.size()), want.Text) << "line " << i << " of:\n" << out;
    } else {
      EXPECT_EQ(lines[i], want.Text) << "line " << i << " of:\n" << out;
    }
  }
}

// ---------------------------------------------------------------- the cases

std::vector<Case> Cases() {
  return {
      {"an empty file",
       [](Scene& s) {
         WriteFile(s / "Book.fb2", "");
         return Outcome{{s / "Book.fb2"}, ParseError(s / "Book.fb2", "Document is empty", 1, "")};
       }},

      {"binary garbage named .fb2",
       [](Scene& s) {
         std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\rIHDR", 8);
         std::string noise = Base64Noise(4096);
         for (char& c : noise) c = static_cast<char>(c * 7);
         WriteFile(s / "1-image.fb2", png + noise);
         WriteFile(s / "2-zeros.fb2", std::string(4096, '\0'));
         return Outcome{{s.In},
                        Join({ParseErrorAnyExcerpt(s / "1-image.fb2", "Start tag expected, '<' not found", 1),
                              ParseErrorAnyExcerpt(s / "2-zeros.fb2", "Document is empty", 1)})};
       }},

      {"a real book truncated in the middle",
       [](Scene& s) {
         std::optional<std::string> corpusBook = CorpusPath("ru-tolstoy-war-and-peace-book1-520notes.fb2");
         std::string book = ReadFile(corpusBook ? *corpusBook : SourcePath("examples/sample.fb2"));
         std::string cut = book.substr(0, book.size() / 2);
         WriteFile(s / "Book.fb2", cut);
         // The parser runs out of text on the last line.
         int lastLine = static_cast<int>(Count(cut, "\n")) + 1;
         return Outcome{{s / "Book.fb2"},
                        {StartsWith(s / "Book.fb2 error EDOMParseError: "), Exact("Line: " + std::to_string(lastLine)),
                         AnyLine()}};
       }},

      {"a wrong declared encoding",
       [](Scene& s) {
         // "Текст" in windows-1251.
         WriteFile(s / "1-cp1251-declared-utf8.fb2",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook>\n<body><p>\xD2\xE5\xEA\xF1\xF2</p></body>"
                   "</FictionBook>\n");
         std::string utf8AsUtf16 = Book();
         ReplaceFirst(utf8AsUtf16, "UTF-8", "UTF-16");
         WriteFile(s / "2-utf8-declared-utf16.fb2", utf8AsUtf16);
         WriteFile(s / "3-utf16-declared-cp1251.fb2",
                   Utf16("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<FictionBook><body><p>Text</p></body>"
                         "</FictionBook>\n"));
         std::string unknown = Book();
         ReplaceFirst(unknown, "UTF-8", "x-no-such-charset");
         WriteFile(s / "4-unknown.fb2", unknown);
         return Outcome{
             {s.In},
             Join({ParseError(s / "1-cp1251-declared-utf8.fb2",
                              "Input is not proper UTF-8, indicate encoding ! Bytes: 0xD2 0xE5 0xEA 0xF1", 3,
                              "<body><p>"),
                   ParseErrorAnyExcerpt(s / "2-utf8-declared-utf16.fb2",
                                        "Document labelled UTF-16 but has UTF-8 content", 1),
                   ParseErrorAnyExcerpt(s / "3-utf16-declared-cp1251.fb2", "Start tag expected, '<' not found", 2),
                   ParseError(s / "4-unknown.fb2", "Unsupported encoding x-no-such-charset", 1,
                              "<?xml version=\"1.0\" encoding=\"x-no-such-")})};
       }},

      {"invalid UTF-8",
       [](Scene& s) {
         const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook><body>";
         auto text = [&](const std::string& bytes) {
           return head + "<p>one " + bytes + " two</p></body></FictionBook>\n";
         };
         WriteFile(s / "1-overlong.fb2", text("\xC0\xAF"));
         WriteFile(s / "2-surrogate.fb2", text("\xED\xA0\x80"));
         WriteFile(s / "3-beyond-unicode.fb2", text("\xF4\x90\x80\x80"));
         WriteFile(s / "4-stray-byte.fb2", text("\xFF"));
         WriteFile(s / "5-cut-sequence.fb2", text("\xE2\x82"));
         WriteFile(s / "6-in-attribute.fb2", head + "<p title=\"a\xC0\xAF\">x</p></body></FictionBook>\n");
         WriteFile(s / "7-in-name.fb2", head + "<p\xC0\xAF>x</p></body></FictionBook>\n");
         WriteFile(s / "8-cut-at-end.fb2", head + "<p>end \xD0");
         const std::string excerpt = "<FictionBook><body><p>one ";
         return Outcome{
             {s.In},
             Join({ParseError(s / "1-overlong.fb2",
                              "Input is not proper UTF-8, indicate encoding ! Bytes: 0xC0 0xAF 0x20 0x74", 2, excerpt),
                   ParseError(s / "2-surrogate.fb2", "Char 0xD800 out of allowed range", 2, excerpt),
                   ParseError(s / "3-beyond-unicode.fb2", "Char 0x110000 out of allowed range", 2, excerpt),
                   ParseError(s / "4-stray-byte.fb2",
                              "Input is not proper UTF-8, indicate encoding ! Bytes: 0xFF 0x20 0x74 0x77", 2, excerpt),
                   ParseError(s / "5-cut-sequence.fb2",
                              "Input is not proper UTF-8, indicate encoding ! Bytes: 0xE2 0x82 0x20 0x74", 2, excerpt),
                   ParseError(s / "6-in-attribute.fb2",
                              "Input is not proper UTF-8, indicate encoding ! Bytes: 0xC0 0xAF 0x22 0x3E", 2,
                              "<FictionBook><body><p title=\"a"),
                   ParseError(s / "7-in-name.fb2",
                              "Input is not proper UTF-8, indicate encoding ! Bytes: 0xC0 0xAF 0x3E 0x78", 2,
                              "<FictionBook><body><p"),
                   ParseErrorAnyExcerpt(s / "8-cut-at-end.fb2", "internal error: detected an error in element content",
                                        2)})};
       }},

      {"entity expansion bombs",
       [](Scene& s) {
         const std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [" + LaughsDeclarations() + "]>\n";
         WriteFile(s / "1-laughs-in-text.fb2", laughs + "<FictionBook><body><p>&a9;</p></body></FictionBook>\n");
         WriteFile(s / "2-laughs-in-attribute.fb2",
                   laughs + "<FictionBook><body><p title=\"&a9;\">x</p></body></FictionBook>\n");
         // One entity of 100,000 characters named 20,000 times: 2 GB.
         const std::string big =
             "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [<!ENTITY big \"" + std::string(100000, 'x') + "\">]>\n";
         const std::string references = Repeat("&big;", 20000);
         WriteFile(s / "3-quadratic-in-text.fb2",
                   big + "<FictionBook><body><p>" + references + "</p></body></FictionBook>\n");
         WriteFile(s / "4-quadratic-in-attribute.fb2",
                   big + "<FictionBook><body><p title=\"" + references + "\">x</p></body></FictionBook>\n");
         WriteFile(s / "5-loop.fb2",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>\n"
                   "<FictionBook><body><p>&a;</p></body></FictionBook>\n");
         const std::string tooBig = "Entity references expand beyond the allowed size";
         const std::string declarationLine = "<!DOCTYPE FictionBook [<!ENTITY a0 \"lol\"";
         return Outcome{
             {s.In},
             Join({ParseError(s / "1-laughs-in-text.fb2", tooBig, 2, declarationLine),
                   ParseError(s / "2-laughs-in-attribute.fb2", tooBig, 2, declarationLine),
                   ParseError(s / "3-quadratic-in-text.fb2", tooBig, 3, "<FictionBook><body><p>&big;&big;&big;&bi"),
                   ParseError(s / "4-quadratic-in-attribute.fb2", tooBig, 3,
                              "<FictionBook><body><p title=\"&big;&big;&"),
                   {Exact(s / "5-loop.fb2 error EDOMParseError: Detected an entity reference loop"),
                    StartsWith("Line: "), AnyLine()}})};
       }},

      {"external entities naming local files",
       [](Scene& s) {
         // Opening the pipe would block the run until its time limit, so
         // the run ending in time shows that nothing opened it. The pipe is
         // named like a book: the walk must pass it by as well.
         WriteFile(s / "secret.txt", kSecret + "\n");
         EXPECT_TRUE(MakeNamedPipe(s / "pipe.fb2"));
         const std::string doctype = "<!DOCTYPE FictionBook SYSTEM \"pipe.fb2\" [<!ENTITY file SYSTEM \"file://" +
                                     s / "secret.txt" +
                                     "\"><!ENTITY rel SYSTEM \"secret.txt\"><!ENTITY pipe SYSTEM \"pipe.fb2\">"
                                     "<!ENTITY % pe SYSTEM \"pipe.fb2\"> %pe;]>\n";
         std::string inText = Book("", "Текст &file; &rel; &pipe;");
         inText.insert(inText.find('\n') + 1, doctype);
         ReplaceFirst(inText, "<p>Примечание.", "<p>Примечание &file;&rel;.");
         WriteFile(s / "1-in-text.fb2", inText);
         std::string inAttribute = Book();
         inAttribute.insert(inAttribute.find('\n') + 1, doctype);
         ReplaceFirst(inAttribute, "<p>Текст", "<p title=\"&file;\">Текст");
         WriteFile(s / "2-in-attribute.fb2", inAttribute);
         std::string xinclude = Book("", "Текст <xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" +
                                             s / "secret.txt" + "\" parse=\"text\"/>");
         WriteFile(s / "3-xinclude.fb2", xinclude);
         Outcome outcome{
             {s.In},
             {Exact(s / "2-in-attribute.fb2 error EDOMParseError: Attribute references external entity 'file'"),
              Exact("Line: 5"), AnyLine()},
             {"in/1-in-text.UnNotes.fb2", "in/3-xinclude.UnNotes.fb2"}};
         outcome.Check = [&s] {
           for (const char* name : {"1-in-text.UnNotes.fb2", "3-xinclude.UnNotes.fb2"}) {
             std::string written = ReadFile(s / name);
             EXPECT_EQ(written.find(kSecret), std::string::npos) << name;
             EXPECT_EQ(Count(written, "<style name=\"notes\">"), 1u) << name << " got its note";
           }
           EXPECT_EQ(Count(ReadFile(s / "1-in-text.UnNotes.fb2"), "&file;"), 3u) << "references kept, not expanded";
         };
         return outcome;
       },
       "named pipes"},

      {"nesting 100,000 levels deep",
       [](Scene& s) {
         const int levels = 100000;
         const std::string head = "<?xml version=\"1.0\"?>\n<FictionBook><body>";
         WriteFile(s / "1-closed.fb2", head + Repeat("<section>", levels) + "deep" + Repeat("</section>", levels) +
                                           "</body></FictionBook>\n");
         WriteFile(s / "2-never-closed.fb2", head + Repeat("<section>", levels) + "deep");
         const std::string reason = "Excessive depth in document: elements nested more than 2048 levels deep";
         const std::string excerpt = "<FictionBook><body><section><section><se";
         return Outcome{{s.In},
                        Join({ParseError(s / "1-closed.fb2", reason, 2, excerpt),
                              ParseError(s / "2-never-closed.fb2", reason, 2, excerpt)})};
       }},

      {"notes nested close to the depth bound, re-embedded in another mode",
       [](Scene& s) {
         // A reference 1,000 levels deep, embedded in mode 1 before, whose
         // note holds 900 levels: restoring and embedding it again in mode 2
         // walks and saves about 1,900 levels.
         const int outer = 1000, inner = 900;
         const std::string oldMarker = "<style name=\"notes\"><strong> [</strong>старое<strong>]</strong></style>";
         WriteFile(s / "Deep.fb2", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook " + kNamespaces +
                                       "><description>" + Mark("1") + "</description><body>" +
                                       Repeat("<section>", outer) + "<p>Текст<a l:href=\"#n1\" type=\"note\">[1]</a>" +
                                       oldMarker + "</p>" + Repeat("</section>", outer) +
                                       "</body><body name=\"notes\"><section id=\"n1\">" + Repeat("<cite>", inner) +
                                       "<p>глубокое примечание</p>" + Repeat("</cite>", inner) +
                                       "</section></body></FictionBook>\n");
         Outcome outcome{{"/2", s / "Deep.fb2"}, {}, {"in/Deep.UnNotes.fb2"}};
         outcome.Check = [&s] {
           std::string written = ReadFile(s / "Deep.UnNotes.fb2");
           EXPECT_EQ(Count(written, "старое"), 0u) << "the mode 1 note is taken out";
           EXPECT_EQ(Count(written, "<style name=\"notes\">"), 1u);
           EXPECT_EQ(Count(written, "глубокое примечание"), 2u) << "the note and its copy";
           EXPECT_EQ(Count(written, Mark("2")), 1u);
         };
         return outcome;
       }},

      {"a 50 MB text node",
       [](Scene& s) {
         // A cover image of 50 MB in base64, on one line, written in pieces
         // so that this process stays small.
         const std::string piece = Base64Noise(1 << 20);
         std::string book = Book();
         const std::string end = "</FictionBook>\n";
         book.resize(book.size() - end.size());
         {
           std::ofstream file(s / "Big.fb2", std::ios::binary);
           file << book << "<binary id=\"cover.png\" content-type=\"image/png\">";
           for (int i = 0; i < 50; ++i) file << piece;
           file << "</binary>" << end;
         }
         Outcome outcome{{s / "Big.fb2"}, {}, {"in/Big.UnNotes.fb2"}};
         outcome.Check = [&s, piece] {
           std::string written = ReadFile(s / "Big.UnNotes.fb2");
           EXPECT_EQ(Count(written, "<style name=\"notes\">"), 1u) << "the note is embedded";
           const std::string open = "<binary id=\"cover.png\" content-type=\"image/png\">";
           std::size_t at = written.find(open);
           ASSERT_NE(at, std::string::npos);
           at += open.size();
           for (int i = 0; i < 50; ++i, at += piece.size()) {
             ASSERT_EQ(written.compare(at, piece.size(), piece), 0) << "the image differs in piece " << i;
           }
           EXPECT_EQ(written.substr(at), "</binary></FictionBook>\n");
         };
         return outcome;
       }},

      {"200,000 CDATA sections side by side",
       [](Scene& s) {
         // One text node, gathered once: copying the text again for every
         // section would take minutes and gigabytes.
         WriteFile(s / "Book.fb2", Book("", Repeat("<![CDATA[x]]>", 200000)));
         Outcome outcome{{s / "Book.fb2"}, {}, {"in/Book.UnNotes.fb2"}};
         outcome.Check = [&s] {
           std::string written = ReadFile(s / "Book.UnNotes.fb2");
           EXPECT_EQ(Count(written, "<![CDATA["), 1u);
           EXPECT_EQ(Count(written, "<p><![CDATA[" + std::string(200000, 'x') + "]]><a "), 1u);
           EXPECT_EQ(Count(written, "<style name=\"notes\">"), 1u) << "the note is embedded";
         };
         return outcome;
       }},

      {"mode marks with huge numbers",
       [](Scene& s) {
         const std::string oldMarker = "<style name=\"notes\"><strong> [</strong>старое<strong>]</strong></style>";
         WriteFile(s / "1-huge.fb2", Book(Mark("99999999999999999999")));
         WriteFile(s / "2-just-over.fb2", Book(Mark("2147483648")));
         WriteFile(s / "3-just-under.fb2", Book(Mark("-2147483649")));
         // Within 32 bits: the mark goes, the removal pass with that mode
         // changes nothing (the old marker stays), and the note is embedded.
         WriteFile(s / "4-largest.fb2", Book(Mark("2147483647"), "Текст" + oldMarker));
         WriteFile(s / "5-smallest.fb2", Book(Mark("-2147483648"), "Текст" + oldMarker));
         auto notInteger = [&](const std::string& name, const std::string& text) {
           return Exact(s / name + " error EConvertError: '" + text + "' is not a valid integer value");
         };
         Outcome outcome{{s.In},
                         {notInteger("1-huge.fb2", "99999999999999999999"), notInteger("2-just-over.fb2", "2147483648"),
                          notInteger("3-just-under.fb2", "-2147483649")},
                         {"in/4-largest.UnNotes.fb2", "in/5-smallest.UnNotes.fb2"}};
         outcome.Check = [&s] {
           for (const char* name : {"4-largest.UnNotes.fb2", "5-smallest.UnNotes.fb2"}) {
             std::string written = ReadFile(s / name);
             EXPECT_EQ(Count(written, "старое"), 1u) << name;
             EXPECT_EQ(Count(written, "<style name=\"notes\">"), 2u) << name;
             EXPECT_EQ(Count(written, "<custom-info"), 1u) << name;
             EXPECT_EQ(Count(written, Mark("1")), 1u) << name;
           }
         };
         return outcome;
       }},

      {"stored references that are not base64 or not XML",
       [](Scene& s) {
         EXPECT_TRUE(MakeNamedPipe(s / "pipe"));
         WriteFile(s / "1-not-xml.UnNotes.fb2", EmbeddedBook(Base64("this is <not> xml")));
         WriteFile(s / "2-not-base64.UnNotes.fb2", EmbeddedBook("*** not base64 ***"));
         // Decodes to nothing: marker and holder stay, without a message.
         WriteFile(s / "3-decodes-to-nothing.UnNotes.fb2", EmbeddedBook("%%%%"));
         WriteFile(s / "4-bomb.UnNotes.fb2",
                   EmbeddedBook(Base64("<!DOCTYPE a [" + LaughsDeclarations() + "]><a>&a9;</a>")));
         WriteFile(s / "5-external-entity.UnNotes.fb2",
                   EmbeddedBook(Base64("<!DOCTYPE a [<!ENTITY x SYSTEM \"" + s / "pipe" +
                                       "\">]><a xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"&x;\">[1]</a>")));
         Outcome outcome{
             {"/D", s.In},
             Join({ParseError(s / "1-not-xml.UnNotes.fb2", "Start tag expected, '<' not found", 1, "this is <not> xml"),
                   ParseErrorAnyExcerpt(s / "2-not-base64.UnNotes.fb2", "Start tag expected, '<' not found", 1),
                   ParseError(s / "4-bomb.UnNotes.fb2", "Entity references expand beyond the allowed size", 1,
                              "<!DOCTYPE a [<!ENTITY a0 \"lol\"><!ENTITY "),
                   {Exact(s / "5-external-entity.UnNotes.fb2 error EDOMParseError: "
                              "Attribute references external entity 'x'"),
                    Exact("Line: 1"), AnyLine()}}),
             {"in/3-decodes-to-nothing.fb2"}};
         outcome.Check = [&s] {
           std::string written = ReadFile(s / "3-decodes-to-nothing.fb2");
           EXPECT_EQ(Count(written, "<style name=\"%%%%\"/><style name=\"notes\">"), 1u);
           EXPECT_EQ(Count(written, "<custom-info"), 0u);
         };
         return outcome;
       },
       "named pipes"},

      {"zip-slip archives",
       [](Scene& s) {
         // The work folder is tmp/inkweave-XXXXXX/Tmp1/: "../../" leads to
         // tmp/, "../../../" to the root, both watched. Levels that lead
         // elsewhere are left out, so every book lands below the archive's
         // folder under what remains of its stored path.
         MakeFolders(s / "outside");
         const std::string book = SmallBook("Slip");
         const std::string absolute = s / "outside/absolute.fb2";
         WriteZip(s / "books/slip.zip",
                  {ZipMember("../../dotdot.fb2", book), ZipMember("../../../deeper.fb2", book),
                   ZipMember(absolute, book), ZipMember("..\\..\\backslash.fb2", book),
                   ZipMember("sub/../../middle.fb2", book), ZipMember("link.fb2", s / "secret.fb2").Mode(0120777),
                   ZipMember("folder-link", s / "outside").Mode(0120777), ZipMember("folder-link/through.fb2", book)});
         WriteFile(s / "secret.fb2", kSecret);
         std::vector<std::string> written{"in/books/backslash.UnNotes.fb2", "in/books/deeper.UnNotes.fb2",
                                          "in/books/dotdot.UnNotes.fb2"};
         for (std::string stored :
              {absolute.substr(1), std::string("sub/middle.fb2"), std::string("folder-link/through.fb2")}) {
           for (std::size_t slash = stored.find('/'); slash != std::string::npos; slash = stored.find('/', slash + 1)) {
             written.push_back("in/books/" + stored.substr(0, slash + 1));
           }
           written.push_back("in/books/" + stored.substr(0, stored.size() - 4) + ".UnNotes.fb2");
         }
         return Outcome{{s / "books/slip.zip"}, {}, written};
       }},

      {"zip bombs: members sharing one member's data, and many members of blanks",
       [](Scene& s) {
         // Twelve directory entries point at one deflated member of 64 MiB
         // of blanks; the second archive holds eight members of 16 MiB of
         // blanks of its own. Both are refused, nothing of them is left, and the next
         // input is handled.
         MakeFolders(s / "books");
         RunPython(
             "import io, struct, zipfile\n"
             "blanks = b' ' * (64 << 20)\n"
             "with zipfile.ZipFile('" +
             s / "books/2-many.zip" +
             "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    for i in range(8): z.writestr('m%02d.fb2' % i, blanks[:16 << 20])\n"
             "one = io.BytesIO()\n"
             "with zipfile.ZipFile(one, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('a.fb2', blanks)\n"
             "data = one.getvalue()\n"
             "end = data.rfind(b'PK\\x05\\x06')\n"
             "size, offset = struct.unpack('<II', data[end + 12:end + 20])\n"
             "entries = b''.join(data[offset:offset + 46] + ('%d.fb2' % (i % 10)).encode() for i in range(12))\n"
             "out = data[:offset] + entries + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 12, 12, len(entries), offset, "
             "0)\n"
             "open('" +
             s / "books/1-shared.zip" + "', 'wb').write(out)\n");
         WriteFile(s / "books/3-book.fb2", Book());
         return Outcome{{s / "books"},
                        {Exact(s / "books/1-shared.zip unzip error : Members share their data in the archive"),
                         Exact(s / "books/2-many.zip unzip error : Unpacks to more than 64 MiB, the bound for an "
                                   "archive of this size")},
                        {"in/books/3-book.UnNotes.fb2"}};
       }},

      {"a zip bomb whose headers say each member holds 1,000 bytes",
       [](Scene& s) {
         // Eight members of 100 MiB of blanks whose headers (local and
         // central) declare 1,000 bytes each: the first runs past what it
         // declares and fails there, as a stored one fails at its end; none
         // writes more than it declares into the work folder, and the
         // archive's bound (100 times its 800 KB) is never near.
         MakeFolders(s / "books");
         std::vector<ZipMember> members;
         for (int i = 0; i < 8; ++i) {
           members.push_back(ZipMember("m" + std::to_string(i) + ".fb2", " ").Repeated(100 << 20).Declaring(1000));
         }
         WriteZip(s / "books/1-lying.zip", members);
         WriteFile(s / "books/2-book.fb2", Book());
         Outcome outcome{{s / "books"},
                         {Exact(s / "books/1-lying.zip unzip error : Not a valid zip file!")},
                         {"in/books/2-book.UnNotes.fb2"}};
         outcome.WorkFolderBound = 8 * 1000 + 64 * 1024;  // the members' declared sizes, and the folders
         return outcome;
       }},

      {"stored paths longer than the system takes",
       [](Scene& s) {
         // 32,700 levels "a/" before the name, a level of 256 bytes, and the
         // same deep member alone in an archive: each is reported on its own,
         // in seconds and a little memory, and the rest of the archive is
         // done; a path of 300 levels within the limits is written.
         std::string deep;
         for (int i = 0; i < 32700; ++i) deep += "a/";
         std::string within;
         for (int i = 0; i < 300; ++i) within += "d/";
         const std::string book = SmallBook("Deep");
         WriteZip(s / "books/1-deep.zip",
                  {ZipMember("first.fb2", book), ZipMember(deep + "x.fb2", book),
                   ZipMember(std::string(256, 'n') + "/y.fb2", book), ZipMember(within + "z.fb2", book)});
         WriteZip(s / "books/2-alone.zip", {ZipMember(deep + "x.fb2", book)});
         std::vector<std::string> written{"in/books/first.UnNotes.fb2"};
         for (std::size_t level = 2; level <= within.size(); level += 2) {
           written.push_back("in/books/" + within.substr(0, level));
         }
         written.push_back("in/books/" + within + "z.UnNotes.fb2");
         Outcome outcome{
             {s / "books"},
             {Exact(s / "books/1-deep.zip unzip error : " + deep + "x.fb2: File name too long"),
              Exact(s / "books/1-deep.zip unzip error : " + std::string(256, 'n') + "/y.fb2: File name too long"),
              Exact(s / "books/2-alone.zip unzip error : " + deep + "x.fb2: File name too long")},
             written};
         // AddressSanitizer keeps up to 256 MiB of freed blocks aside.
         outcome.PeakMemoryKiB = (kAddressSanitizer ? 512 : 128) * 1024;
         outcome.TimeLimit = std::chrono::seconds(10);
         return outcome;
       }},

      {"truncated zips",
       [](Scene& s) {
         WriteZip(s / "good.zip",
                  {ZipMember("first.fb2", SmallBook("First")), ZipMember("second.fb2", SmallBook("Second"))});
         const std::string good = ReadFile(s / "good.zip");
         fs::remove(s / "good.zip");
         WriteFile(s / "books/1-cut-in-half.zip", good.substr(0, good.size() / 2));
         WriteFile(s / "books/2-cut-in-end-record.zip", good.substr(0, good.size() - 10));
         return Outcome{{s / "books"},
                        {Exact(s / "books/1-cut-in-half.zip unzip error : Incomplete Zip File"),
                         Exact(s / "books/2-cut-in-end-record.zip unzip error : Incomplete Zip File")}};
       }},

      {"zips with damaged member data",
       [](Scene& s) {
         // The first member is whole and the second is damaged: no book of
         // the archive is processed.
         WriteZip(s / "stored.zip", {ZipMember("first.fb2", SmallBook("First")).Stored(),
                                     ZipMember("second.fb2", SmallBook("Second")).Stored()});
         std::string crc = ReadFile(s / "stored.zip");
         ReplaceFirst(crc, "Second", "Sec0nd");
         WriteZip(s / "deflated.zip",
                  {ZipMember("first.fb2", SmallBook("First")), ZipMember("second.fb2", SmallBook("Second"))});
         std::string deflate = ReadFile(s / "deflated.zip");
         std::size_t data = deflate.find("second.fb2") + 10;
         for (std::size_t i = data + 10; i < data + 40; ++i) deflate[i] = static_cast<char>(~deflate[i]);
         fs::remove(s / "stored.zip");
         fs::remove(s / "deflated.zip");
         WriteFile(s / "books/1-crc.zip", crc);
         WriteFile(s / "books/2-deflate-stream.zip", deflate);
         return Outcome{{s / "books"},
                        {Exact(s / "books/1-crc.zip unzip error : Not a valid zip file!"),
                         Exact(s / "books/2-deflate-stream.zip unzip error : Not a valid zip file!")}};
       }},

      {"an output folder that is a file",
       [](Scene& s) {
         WriteFile(s / "Book.fb2", Book());
         WriteFile(s / "out", "a file");
         return Outcome{{"/O" + s / "out", s / "Book.fb2"},
                        {Exact("Путь к выходным файлам \"" + s / "out" + "\" не найден!")}};
       }},

      {"a book whose output path is taken by a folder",
       [](Scene& s) {
         WriteFile(s / "Book.fb2", Book());
         MakeFolders(s / "Book.UnNotes.fb2");
         return Outcome{{s / "Book.fb2"},
                        {Exact(s / "Book.fb2 error EInOutError: Cannot create file \"" + s / "Book.UnNotes.fb2" +
                               "\". Is a directory")}};
       }},

      {"a packed book whose archive path is taken by a folder",
       [](Scene& s) {
         WriteFile(s / "Book.fb2", Book());
         MakeFolders(s / "Book.UnNotes.fb2.zip");
         return Outcome{{"/Z", s / "Book.fb2"}, {Exact(s / "Book.UnNotes.fb2.zip zip error : Is a directory")}};
       }},

      {"names from the book that lead out of the output folder",
       [](Scene& s) {
         // With /F the backslashes of authors and titles make folder levels;
         // ".." levels and absolute paths must stay inside the output folder.
         auto book = [](const std::string& author, const std::string& title) {
           std::string text = Book();
           ReplaceFirst(text, "<last-name>Автор</last-name>", "<last-name>" + author + "</last-name>");
           ReplaceFirst(text, "<book-title>Книга</book-title>", "<book-title>" + title + "</book-title>");
           return text;
         };
         WriteFile(s / "books/1.fb2", book("..\\..\\..", "x\\.. \\.. \\.. \\escaped"));
         WriteFile(s / "books/2.fb2", book("\\root", "/etc/passwd"));
         MakeFolders(s / "out");
         return Outcome{
             {"/F", "/O" + s / "out", s / "books"},
             {},
             {"in/out/.. - x/", "in/out/.. - x/_/", "in/out/.. - x/_/_/", "in/out/.. - x/_/_/_/",
              "in/out/.. - x/_/_/_/escaped.UnNotes.fb2", "in/out/root/", "in/out/root/root - _etc_passwd.UnNotes.fb2"}};
       }},

      {"a file name that is not UTF-8",
       [](Scene& s) {
         // "Книга?" in windows-1251, as old archives and disks hold it.
         WriteFile(s / "\xCA\xED\xE8\xE3\xE0?.fb2", Book());
         return Outcome{{s.In}, {}, {"in/\xCA\xED\xE8\xE3\xE0_.UnNotes.fb2"}};
       }},

      {"200,000 attributes or namespace declarations on one element",
       [](Scene& s) {
         // libxml2 checks them for duplicates in time that grows with the
         // square of their number (minutes here): such a tag fails at once.
         std::string attributes;
         std::string declarations;
         for (int i = 0; i < 200000; ++i) {
           attributes += " a" + std::to_string(i) + "=\"1\"";
           declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
         }
         WriteFile(s / "1-attributes.fb2", "<?xml version=\"1.0\"?>\n<FictionBook" + attributes + "/>\n");
         WriteFile(s / "2-declarations.fb2", "<?xml version=\"1.0\"?>\n<FictionBook" + declarations + "/>\n");
         const std::string reason = "Too many attributes in one start tag: more than 10000";
         return Outcome{{s.In},
                        Join({ParseErrorAnyExcerpt(s / "1-attributes.fb2", reason, 2),
                              ParseErrorAnyExcerpt(s / "2-declarations.fb2", reason, 2)})};
       }},

      {"notes that refer to notes",
       [](Scene& s) {
         // 2,000 references to a note that holds 2,000 references to a note
         // of 1,000 bytes: 4 million copies, about 4 GB, from a book of 140
         // KB. The copying stops at the bound, the book fails on its own
         // line, the next book is done, and no limit but the bound holds the
         // run's memory down (a shorter note makes more, smaller copies,
         // which a build with sanitizers takes half a minute to make).
         const std::string inner = Repeat("<a l:href=\"#n2\" type=\"note\">[2]</a>", 2000);
         WriteFile(s / "books/1-bomb.fb2", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook " + kNamespaces +
                                               "><description/><body><section><p>" +
                                               Repeat("<a l:href=\"#n1\" type=\"note\">[1]</a>", 2000) +
                                               "</p></section></body><body name=\"notes\"><section id=\"n1\"><p>" +
                                               inner + "</p></section><section id=\"n2\"><p>" + std::string(1000, 'x') +
                                               "</p></section></body></FictionBook>\n");
         WriteFile(s / "books/2-book.fb2", Book());
         Outcome outcome{{s / "books"},
                         {Exact(s / "books/1-bomb.fb2 error ELimitExceeded: Embedded notes would exceed 64 MiB (the "
                                    "larger of 64 MiB and 100 times the book's size)")},
                         {"in/books/2-book.UnNotes.fb2"}};
         outcome.PeakMemoryKiB = 384 * 1024;
         return outcome;
       }},

      {"notes copied beyond the memory there is, within the bound",
       [](Scene& s) {
         // 200,000 references to one note of 200 KB: the embedded book would
         // need 40 GB and its bound is 100 times its 9 MB. Memory runs out
         // first, and the book fails on its own line.
         std::string references;
         for (int i = 0; i < 200000; ++i) references += "<p>Текст<a l:href=\"#n1\" type=\"note\">[1]</a></p>";
         WriteFile(s / "Book.fb2", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook " + kNamespaces +
                                       "><description/><body><section>" + references +
                                       "</section></body><body name=\"notes\"><section id=\"n1\"><p>" +
                                       Repeat("Очень длинное примечание. ", 4000) +
                                       "</p></section></body></FictionBook>\n");
         Outcome outcome{{s / "Book.fb2"}, {Exact(s / "Book.fb2 error EOutOfMemory: Out of memory")}};
         outcome.AddressSpaceLimit = std::uint64_t{768} << 20;
         return outcome;
       }},
  };
}

TEST(HostileInputs, EachIsReportedAndHarmsNothing) {
  // The address space can be limited only without a sanitizer or a wrapper,
  // which reserve large address ranges of their own.
  const bool addressSpaceCanBeLimited = !kAddressSanitizer && !RunsUnderWrapper();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.What);
    if (c.NeedsPosix != nullptr && !ProgramIsPosix()) continue;
    Scene scene;
    Outcome outcome = c.Prepare(scene);
    if (outcome.AddressSpaceLimit && !addressSpaceCanBeLimited) continue;

    const TreeSnapshot before = SnapshotTree(scene.Root.Path(), "tmp/");
    RunOptions options;
    options.Env["TMPDIR"] = scene.Tmp;
    options.Timeout = outcome.TimeLimit.value_or(kTimeLimit);
    if (addressSpaceCanBeLimited && !outcome.PeakMemoryKiB) {
      options.AddressSpaceLimit = outcome.AddressSpaceLimit.value_or(kAddressSpaceLimit);
    }
    // Sampled only where asked: the sampler's allocations would count in
    // the memory of every run started from this process.
    std::optional<FolderSizeSampler> workFolders;
    if (outcome.WorkFolderBound) workFolders.emplace(scene.Tmp);
    RunResult result = RunInkweave(outcome.Args, options);
    if (workFolders) {
      EXPECT_LE(workFolders->Peak(), *outcome.WorkFolderBound);
    }

    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, outcome.Reports.empty() ? 0 : 1) << "a run that reports a failure fails";
    EXPECT_EQ(result.Err, "") << "nothing on standard error: no sanitizer report";
    EXPECT_LT(result.PeakRssKiB, outcome.PeakMemoryKiB.value_or(kPeakMemoryKiB));
    ExpectOutput(result.Out, outcome.Reports);
    EXPECT_EQ(ListTree(scene.Tmp), std::vector<std::string>{}) << "no work folder left";
    ExpectOnlyChanged(before, SnapshotTree(scene.Root.Path(), "tmp/"), outcome.Written);
    if (outcome.Check) outcome.Check();
  }
}

// The cost of a book of CDATA sections side by side grows with its size:
// ten times the sections take at most about twelve times the time of the
// smaller book, and the larger one's memory grows by at most three times
// its size. Both books are timed in turn, best of a few runs each, so that
// other work on the machine weighs on both alike.
TEST(HostileInputs, AdjacentCDataSectionsCostInProportionToTheirNumber) {
  constexpr int kSections = 20000;
  constexpr int kRuns = 3;
  struct Size {
    std::string Name;
    int Sections;
    std::uintmax_t Bytes = 0;
    double BestSeconds = 1e9;
    long PeakKiB = 0;
  };
  Scene scene;
  std::vector<Size> sizes = {{"Small", kSections}, {"Large", 10 * kSections}};
  for (Size& size : sizes) {
    WriteFile(scene / (size.Name + ".fb2"), Book("", Repeat("<![CDATA[x]]>", size.Sections)));
    size.Bytes = fs::file_size(scene / (size.Name + ".fb2"));
  }
  RunOptions options;
  options.Env["TMPDIR"] = scene.Tmp;
  options.Timeout = kTimeLimit;
  for (int run = 0; run < kRuns; ++run) {
    for (Size& size : sizes) {
      const auto start = std::chrono::steady_clock::now();
      RunResult result = RunInkweave({scene / (size.Name + ".fb2")}, options);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      ASSERT_FALSE(result.TimedOut) << size.Name;
      ASSERT_EQ(result.Out, kBanner + "\n") << size.Name;
      ASSERT_TRUE(fs::remove(scene / (size.Name + ".UnNotes.fb2"))) << size.Name;
      size.BestSeconds = std::min(size.BestSeconds, took.count());
      size.PeakKiB = std::max(size.PeakKiB, result.PeakRssKiB);
    }
  }
  const Size& small = sizes[0];
  const Size& large = sizes[1];
  EXPECT_LT(large.BestSeconds, 12 * small.BestSeconds) << small.BestSeconds << " s for the small book";
  // A sanitizer or a wrapper keeps every freed block aside for a while: the
  // parser's buffer of each section would count.
  if (kAddressSanitizer || RunsUnderWrapper()) return;
  EXPECT_LT(large.PeakKiB - small.PeakKiB, static_cast<long>(3 * large.Bytes / 1024))
      << small.PeakKiB << " KiB for the small book, " << large.PeakKiB << " KiB for the large";
}

}  // namespace
}  // namespace inkweave::test
