// Loading: the whitespace rule, encodings, parse errors and their messages,
// and hostile input (entity bombs, deep nesting, external entities).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "inline_blanks.h"
#include "support/test_support.h"
#include "xml/document.h"

namespace inkweave::xml {
namespace {

// The document saved again, loaded with the tests' blank-text rule;
// documents without a declaration save as UTF-8 without one, each top-level
// node followed by a line end.
std::string Reloaded(const std::string& bytes, BlankTextRule keepsBlankText = test_rule::KeepsInlineBlanks) {
  Document doc(keepsBlankText);
  doc.LoadFromBytes(bytes);
  return doc.SaveToBytes();
}

using test::Repeat;

// The XmlParseError message for the bytes, or "" when they load.
std::string ParseErrorOfFile(const std::string& bytes) {
  // Only XmlParseError is turned into a message. Any other exception leaves the helper and fails
  // the calling test, so "" means that the file really loaded.
  test::TempFolder folder;
  test::WriteFile(folder / "book.fb2", bytes);
  Document doc;
  try {
    doc.LoadFromFile(folder / "book.fb2");
  } catch (const XmlParseError& e) {
    return e.what();
  }
  return "";
}

// The message of loading the bytes; a file is read in pieces rather than
// whole, and must fail with the same message.
std::string ParseErrorOf(const std::string& bytes, const char* encoding = nullptr) {
  Document doc;
  std::string message;
  try {
    if (encoding != nullptr) {
      doc.LoadFromBytes(bytes, encoding);
    } else {
      doc.LoadFromBytes(bytes);
    }
  } catch (const XmlParseError& e) {
    message = e.what();
  }
  // LoadFromFile takes no encoding here, so the file can be compared with the bytes only when the
  // caller names none. When both load, both messages are "" and match. EXPECT_EQ rather than
  // ASSERT_EQ lets the helper still return its message after a mismatch.
  if (encoding == nullptr) {
    EXPECT_EQ(ParseErrorOfFile(bytes), message);
  }
  return message;
}

// Widens each ASCII character to two bytes by adding a zero byte, before it for big-endian and
// after it for little-endian: '<' (0x3C) becomes 00 3C or 3C 00. The high byte is fixed at zero,
// so letters beyond ASCII must be appended by the caller.
std::string Utf16(const std::string& ascii, bool bigEndian, bool mark) {
  // The mark has to be asked for, because a text may be put together from several calls and only
  // the first piece may carry one. The literals can go through a plain C string since neither
  // holds a zero byte.
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) {
    out.push_back(bigEndian ? '\0' : c);
    out.push_back(bigEndian ? c : '\0');
  }
  return out;
}

struct WhitespaceCase {
  const char* Name;
  std::string Input;
  // Without the line end that saving puts after the root; the test adds it when comparing.
  std::string Saved;
};

TEST(XmlLoad, WhitespaceOnlyTextIsDroppedExceptInsideInlineElements) {
  std::vector<WhitespaceCase> cases = {
      {"blank between inline elements of a paragraph", "<r><p><emphasis>one</emphasis> <strong>two</strong></p></r>",
       "<r><p><emphasis>one</emphasis> <strong>two</strong></p></r>"},
      {"indentation between blocks", "<r>\n  <section>\n    <p>x</p>\n  </section>\n</r>",
       "<r><section><p>x</p></section></r>"},
      {"every blank character counts", "<r><section> \t\r\n<p>x</p>\n\t </section></r>",
       "<r><section><p>x</p></section></r>"},
      {"a non-breaking space is not blank", "<r><section>\xC2\xA0</section></r>", "<r><section>\xC2\xA0</section></r>"},
      {"text with words keeps its blanks", "<r><section> x </section></r>", "<r><section> x </section></r>"},
      {"blank CDATA is no text node", "<r><section><![CDATA[ ]]></section></r>",
       "<r><section><![CDATA[ ]]></section></r>"},
      {"names are compared by local name", "<r xmlns:f=\"urn:f\"><f:p> </f:p><f:section> </f:section></r>",
       "<r xmlns:f=\"urn:f\"><f:p> </f:p><f:section/></r>"},
      {"letter case counts", "<r><P> </P></r>", "<r><P/></r>"},
      {"deep inside inline elements", "<r><p><a><sup><strong> </strong></sup> </a></p></r>",
       "<r><p><a><sup><strong> </strong></sup> </a></p></r>"},
      // The parser hands long texts over in pieces; a blank first piece is
      // no blank text.
      {"long blank run before words", "<r><section>" + std::string(5000, ' ') + "x</section></r>",
       "<r><section>" + std::string(5000, ' ') + "x</section></r>"},
      {"long blank text",
       "<r><section>" + std::string(5000, ' ') + "<p>x</p>" + std::string(5000, '\n') + "</section></r>",
       "<r><section><p>x</p></section></r>"},
      {"blank text before a comment", "<r><section> <!--c--> <p>x</p> </section></r>",
       "<r><section><!--c--><p>x</p></section></r>"},
  };
  for (const WhitespaceCase& c : cases) {
    // The root is the only top-level node in each case, so exactly one line end follows it.
    EXPECT_EQ(Reloaded(c.Input), c.Saved + "\n") << c.Name;
    // A document without a rule keeps every text as it was.
    EXPECT_EQ(Reloaded(c.Input, nullptr), Reloaded(c.Input, [](std::string_view) { return true; })) << c.Name;
  }
  // With no rule, even the line breaks directly below the root stay. The last line end of the
  // expected text is the one added by saving, as the input has none.
  EXPECT_EQ(Reloaded("<r>\n <section> <p> </p>\n</section>\n</r>", nullptr),
            "<r>\n <section> <p> </p>\n</section>\n</r>\n");
}

TEST(XmlLoad, WhitespaceRuleAppliesToFilesToo) {
  test::TempFolder folder;
  test::WriteFile(folder / "b.fb2",
                  "<r>\n <section>\n  <p><strong>a</strong> <emphasis>b</emphasis></p>\n </section>\n</r>");
  Document doc(test_rule::KeepsInlineBlanks);
  doc.LoadFromFile(folder / "b.fb2");
  // The two outcomes in one file: the blank between strong and emphasis has p as its parent and
  // stays, while the line breaks and indentation below r and section go.
  EXPECT_EQ(doc.SaveToBytes(), "<r><section><p><strong>a</strong> <emphasis>b</emphasis></p></section></r>\n");
}

struct ErrorCase {
  const char* Name;
  std::string Input;
  // Three parts joined by line ends: the reason, "Line: " with a number counted from 1, and the
  // faulty line cut to at most 40 characters. The excerpt may be empty, as for an empty document,
  // but the line end before it stays.
  std::string Message;
};

TEST(XmlLoad, ParseErrorNamesReasonLineAndTheStartOfTheFaultyLine) {
  // The three characters of "<p>" count towards the 40, so the expected excerpt holds 37 of the 60
  // letters.
  std::string longLatin = "<p>" + std::string(60, 'x') + "</q>";
  // Cyrillic letters take two bytes each in UTF-8. A cut after 40 bytes would give a much shorter
  // excerpt than the 40 characters expected, and could end in the middle of a letter.
  std::string cyrillic = "<p>Это очень длинная строка русского текста, которая не влезает</q>";
  // The lines of a text before a tag are counted many bytes at a step.
  std::string lines = "<p>";
  int lineCount = 0;
  // Lengths go 0, 7, 14 up to 294, then 1, 8 and so on. As 7 and 300 share no factor, each length
  // from 0 to 299 comes up once in every 300 lines. Such a round is 45150 bytes, so 300000 bytes
  // hold more than six rounds, and line ends fall at many different offsets within a counting
  // step.
  for (int length = 0; lines.size() < 300000; length = (length + 7) % 300, ++lineCount) {
    lines += std::string(length, 'x') + "\n";
  }
  lines += "</p>\n";
  std::vector<ErrorCase> cases = {
      {"tag mismatch", "<r>\n<p>abc</q>\n</r>", "Opening and ending tag mismatch: p line 2 and q\nLine: 2\n<p>abc</q>"},
      {"40 characters of a long line", "<r>\n" + longLatin + "\n</r>",
       "Opening and ending tag mismatch: p line 2 and q\nLine: 2\n<p>" + std::string(37, 'x')},
      {"40 characters, not bytes, of a Cyrillic line", "<r>\n" + cyrillic + "\n</r>",
       "Opening and ending tag mismatch: p line 2 and q\nLine: 2\n<p>Это очень длинная строка русского тек"},
      {"CR LF line ends", "<r>\r\n<p>a & b</p>\r\n</r>\r\n", "xmlParseEntityRef: no name\nLine: 2\n<p>a & b</p>"},
      {"cut short", "<r><p>x</p>", "Premature end of data in tag r line 1\nLine: 1\n<r><p>x</p>"},
      {"empty", "", "Document is empty\nLine: 1\n"},
      {"not XML", "Hello", "Start tag expected, '<' not found\nLine: 1\nHello"},
      {"undefined entity", "<r>\n<p>&Version;</p></r>", "Entity 'Version' not defined\nLine: 2\n<p>&Version;</p></r>"},
      {"unbound prefix", "<r>\n<a xlink:href=\"#n1\">1</a></r>",
       "Namespace prefix xlink for href on a is not defined\nLine: 2\n<a xlink:href=\"#n1\">1</a></r>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"bogus\"?><r/>",
       "Unsupported encoding bogus\nLine: 1\n<?xml version=\"1.0\" encoding=\"bogus\"?><r"},
      {"invalid UTF-8: the excerpt stops before the bad byte", "<r>ok\xFF</r>",
       "Input is not proper UTF-8, indicate encoding ! Bytes: 0xFF 0x3C 0x2F 0x72\nLine: 1\n<r>ok"},
      {"far into a long text", "<r>\n" + Repeat("<p>line</p>\n", 100000) + "<p>end</q>\n</r>",
       "Opening and ending tag mismatch: p line 100002 and q\nLine: 100002\n<p>end</q>"},
      {"a start tag with too many attributes, after lines of every length",
       "<r>\n" + lines + "<p" + Repeat(" a=\"1\"", 10001) + "/>\n</r>",
       "Too many attributes in one start tag: more than 10000\nLine: " + std::to_string(lineCount + 3) +
           "\n<p a=\"1\" a=\"1\" a=\"1\" a=\"1\" a=\"1\" a=\"1\" a"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ParseErrorOf(c.Input), c.Message) << c.Name;
  }
}

// Texts on which libxml2's releases disagree (in wording, in how grave the
// error is, or in whether it is one at all) fail with the same reason and
// line whichever release the program is built with.
TEST(XmlLoad, ReasonsDoNotDependOnTheLibraryRelease) {
  // The declaration is longer than 40 characters and plain ASCII, so its first 40 bytes are the
  // whole excerpt and the bad byte after it does not appear there.
  const std::string windows1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  // In the case of the last three bytes the literal is split after \xFF because a hex escape takes
  // in every hex digit that follows, and a and b are hex digits. The four bytes that other
  // messages list are not there to be named: only three remain.
  std::vector<ErrorCase> cases = {
      {"bytes the declared encoding cannot convert", windows1251 + "<r>\x98</r>",
       "input conversion failed due to input error, bytes 0x98 0x3C 0x2F 0x72\nLine: 1\n" + windows1251.substr(0, 40)},
      {"a code point XML does not allow", "<r>ok\xEF\xBF\xBE</r>",
       "Char 0xFFFE out of allowed range\nLine: 1\n<r>ok\xEF\xBF\xBE</r>"},
      {"a five-byte sequence", "<r>\xF8\x88\x80\x80\x80</r>",
       "Input is not proper UTF-8, indicate encoding ! Bytes: 0xF8 0x88 0x80 0x80\nLine: 1\n<r>"},
      {"a broken sequence among the last three bytes",
       "<r>ok\xFF"
       "ab",
       "internal error: detected an error in element content\nLine: 1\n<r>ok"},
      {"an undeclared entity in an attribute beside an external DTD", "<!DOCTYPE r SYSTEM \"x.dtd\"><r a=\"&u;\"/>",
       "Entity 'u' not defined\nLine: 1\n<!DOCTYPE r SYSTEM \"x.dtd\"><r a=\"&u;\"/>"},
      {"an undeclared entity inside an entity beside an external DTD",
       "<!DOCTYPE r SYSTEM \"x.dtd\" [<!ENTITY a \"&u;\">]><r>&a;</r>",
       "Entity 'u' not defined\nLine: 1\n<!DOCTYPE r SYSTEM \"x.dtd\" [<!ENTITY a \""},
      // UTF-16 by its form, with a declaration naming an 8-bit encoding.
      {"UTF-16LE declared windows-1251, then a line break",
       Utf16("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r/>", false, false),
       "Start tag expected, '<' not found\nLine: 2\n<r/>"},
      {"UTF-16BE declared KOI8-R, the root on the same line",
       Utf16("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r/>", true, true),
       "Start tag expected, '<' not found\nLine: 1\n<?xml version=\"1.0\" encoding=\"KOI8-R\"?><"},
      {"UTF-16LE declared an unknown encoding", Utf16("<?xml version=\"1.0\" encoding=\"bogus\"?>\n<r/>", false, true),
       "Unsupported encoding bogus\nLine: 1\n<?xml version=\"1.0\" encoding=\"bogus\"?>"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ParseErrorOf(c.Input), c.Message) << c.Name;
  }
  // Declarations of the UTF family in a UTF-16 text, and 8-bit texts in
  // what they declare, load.
  for (const std::string& text : {Utf16("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", false, false),
                                  Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r/>", true, true),
                                  std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xFF</r>"),
                                  std::string("<?xml version=\"1.0\" encoding=\"IBM866\"?><r>\x80</r>")}) {
    // An empty result means that the text loaded both from memory and from a file. The single
    // bytes 0xFF and 0x80 are not valid UTF-8, so those two texts can load only if the declared
    // encoding is really applied.
    EXPECT_EQ(ParseErrorOf(text), "") << text;
  }
}

// Entity references stay references however libxml2 parses the entities'
// content, nested or holding elements, and are saved as written.
TEST(XmlLoad, ReferencesToEntitiesWithMarkupStayReferences) {
  const std::string book =
      "<!DOCTYPE r [\n<!ENTITY in \"<b><i>x</i></b>\">\n<!ENTITY out \"&in; and &in;\">\n]>\n"
      "<r><p>&out;&in;</p><p>a &in; b</p></r>";
  Document doc;
  doc.LoadFromBytes(book);
  EXPECT_EQ(doc.SaveToBytes(), book + "\n");
  Node first = doc.Root().FirstChild();
  // One node for each reference, not for what it expands to: "&out;&in;" gives two children
  // although out itself holds two more references. In the second paragraph the texts "a " and " b"
  // stand around one reference, which makes three.
  ASSERT_EQ(first.ChildCount(), 2u);
  EXPECT_EQ(first.ChildAt(0).Kind(), NodeKind::EntityReference);
  EXPECT_EQ(first.ChildAt(1).Kind(), NodeKind::EntityReference);
  EXPECT_EQ(first.NextSibling().ChildCount(), 3u);
}

// A named pipe cannot be read a second time for the excerpt: the error comes
// from what was read, and the load does not wait for a writer that never comes.
TEST(XmlLoad, ABrokenBookFromAPipeFailsWithoutReadingItAgain) {
  test::TempFolder folder;
  std::string pipe = folder / "book.fb2";
  // Checked before the thread starts: a failed ASSERT returns from the test, and destroying a
  // thread that was not joined would end the whole program.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing waits for a reader, and opening it for reading waits for a writer.
  // The two ends therefore need two threads; one thread doing both in turn would hang.
  std::thread writer([&pipe] {
    int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string text = "<r>\n<p>abc</q>\n</r>";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  });
  Document doc;
  std::string message;
  try {
    doc.LoadFromFile(pipe);
  } catch (const XmlParseError& e) {
    message = e.what();
  }
  // The join must come after the load, since the writer gets past its open only once the load has
  // opened the other end.
  writer.join();
  // The same text and message as the "tag mismatch" case of the ordinary files, so a pipe loses
  // neither the line number nor the excerpt.
  EXPECT_EQ(message, "Opening and ending tag mismatch: p line 2 and q\nLine: 2\n<p>abc</q>");
}

TEST(XmlLoad, ParseErrorExcerptIsConvertedFromTheDocumentEncoding) {
  // "<p>Это <b></p>" in windows-1251 and in UTF-16 with either byte order.
  std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r>\n<p>\xDD\xF2\xEE <b></p>\n</r>";
  std::string expected = "Opening and ending tag mismatch: b line 3 and p\nLine: 3\n<p>Это <b></p>";
  EXPECT_EQ(ParseErrorOf(cp1251), expected);

  for (bool bigEndian : {false, true}) {
    std::string text = Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>\n<p>", bigEndian, true);
    // Utf16 only widens ASCII, so these letters are split into bytes here. Э is U+042D: 04 2D in
    // big-endian order and 2D 04 in little-endian.
    for (char16_t c : std::u16string(u"Это")) {
      text.push_back(static_cast<char>(bigEndian ? c >> 8 : c & 0xFF));
      text.push_back(static_cast<char>(bigEndian ? c & 0xFF : c >> 8));
    }
    // No mark this time, because this piece continues a text that already began with one.
    text += Utf16(" <b></p>\n</r>", bigEndian, false);
    EXPECT_EQ(ParseErrorOf(text), expected) << (bigEndian ? "UTF-16BE" : "UTF-16LE");
  }

  // The caller's encoding holds for the excerpt too.
  EXPECT_EQ(ParseErrorOf("<r>\n<p>\xDD\xF2\xEE <b></p></r>", "windows-1251"),
            "Opening and ending tag mismatch: b line 2 and p\nLine: 2\n<p>Это <b></p></r>");
}

TEST(XmlLoad, CorpusBooksThatAreNotWellFormedFail) {
  struct Case {
    const char* File;
    const char* Message;
  };
  // Leading blanks belong to the excerpt: the four that indent the last book's line count towards
  // its 40 characters.
  for (const Case& c : {
           Case{"ru-fbreader-minihelp-undefined-entity.fb2",
                "Entity 'FBReaderVersion' not defined\nLine: 4\n<title><p>О программе FBReader &FBReader"},
           Case{"ru-fbreader-minihelp-koi8r-undefined-entity.fb2",
                "Entity 'FBReaderVersion' not defined\nLine: 4\n<title><p>О программе FBReader &FBReader"},
           Case{"ru-gribov-demo-unbound-xlink-prefix.fb2",
                "Namespace prefix xlink for href on a is not defined\nLine: 70\n    народные массы. <a "
                "xlink:href=\"#anno"},
       }) {
    auto path = test::CorpusPath(c.File);
    // One absent book skips the whole test, including the cases not reached yet.
    if (!path) GTEST_SKIP() << "corpus absent";
    Document doc;
    try {
      doc.LoadFromFile(*path);
      // Reached only when the load did not throw; the message names the book, since the loop goes
      // on to the next one.
      ADD_FAILURE() << c.File << " loaded";
    } catch (const XmlParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message) << c.File;
    }
    EXPECT_FALSE(doc.Root());
  }
}

struct EncodingCase {
  const char* Name;
  std::string Bytes;
};

TEST(XmlLoad, ReadsTheEncodingFromTheMarkOrTheDeclaration) {
  // Each holds a root whose text is "Привет" in its own encoding.
  std::vector<EncodingCase> cases = {
      {"UTF-8 without declaration", "<r>Привет</r>"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><r>Привет</r>"},
      {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xCF\xF0\xE8\xE2\xE5\xF2</r>"},
      {"koi8-r", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><r>\xF0\xD2\xC9\xD7\xC5\xD4</r>"},
      {"cp866", "<?xml version=\"1.0\" encoding=\"cp866\"?><r>\x8F\xE0\xA8\xA2\xA5\xE2</r>"},
  };
  // The UTF-16 cases are built in a loop because their letters need two bytes in the order under
  // test: П, U+041F, is 04 1F or 1F 04.
  for (bool bigEndian : {false, true}) {
    std::string text = Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>", bigEndian, true);
    for (char16_t c : std::u16string(u"Привет")) {
      text.push_back(static_cast<char>(bigEndian ? c >> 8 : c & 0xFF));
      text.push_back(static_cast<char>(bigEndian ? c & 0xFF : c >> 8));
    }
    text += Utf16("</r>", bigEndian, false);
    cases.push_back({bigEndian ? "UTF-16BE" : "UTF-16LE", text});
  }
  for (const EncodingCase& c : cases) {
    Document doc;
    doc.LoadFromBytes(c.Bytes);
    EXPECT_EQ(doc.Root().Value(), "Привет") << c.Name;
  }

  // The single byte 0xE9 must come back as the two UTF-8 bytes of é, which shows that values are
  // UTF-8 whatever the source was.
  Document latin;
  latin.LoadFromBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>");
  EXPECT_EQ(latin.Root().Value(), "café");
}

TEST(XmlLoad, TheCallersEncodingOverridesWhatTheBytesSay) {
  Document doc;
  // Nothing in these bytes names an encoding, and they are not valid UTF-8, so the load can
  // succeed only with the encoding passed in.
  doc.LoadFromBytes("<a l:href=\"#n1\" xmlns:l=\"urn:l\">\xEF\xF0\xE8\xEC</a>", "windows-1251");
  EXPECT_EQ(doc.Root().Value(), "прим");
  // Here the declaration contradicts the caller and must lose. The same Document is loaded again,
  // so the first text must be gone as well.
  doc.LoadFromBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xEF\xF0\xE8\xEC</a>", "windows-1251");
  EXPECT_EQ(doc.Root().Value(), "прим");
}

TEST(XmlLoad, LoadingReplacesTheDocumentAndClearsTheChangedState) {
  Document doc;
  doc.LoadFromBytes("<r><a/></r>");
  doc.Root().FirstChild().Remove();
  // Without this the later check would prove nothing: a document that was not marked as changed
  // would pass it even if loading left the mark alone.
  ASSERT_TRUE(doc.Modified());
  doc.LoadFromBytes("<s/>");
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(doc.Root().QualifiedName(), "s");
}

struct FailedLoadCase {
  const char* Name;
  std::function<void(Document&)> Load;
};

// Whatever way a load fails, nothing of the text it got through, nor of the
// document before it, is left: there is no root and nothing to save.
TEST(XmlLoad, AFailedLoadLeavesTheDocumentEmpty) {
  test::TempFolder folder;
  test::WriteFile(folder / "broken.fb2", "<r><a/><b>text</b><c>");
  // 3000 levels are well over the limit of 2048 that the message for deep nesting names, so this
  // load stops after much of the tree could have been built.
  const std::string deep = "<r>" + Repeat("<s>", 3000) + "</r>";
  // Two kinds of failure are mixed here: text that does not parse and a file that is not there.
  // The lambdas refer to deep and folder, which must therefore outlive the loop below.
  const std::vector<FailedLoadCase> cases = {
      {"cut short after some content", [](Document& d) { d.LoadFromBytes("<r><a/><b>text</b><c>"); }},
      {"nested too deep", [&deep](Document& d) { d.LoadFromBytes(deep); }},
      {"empty", [](Document& d) { d.LoadFromBytes(""); }},
      {"an unknown encoding", [](Document& d) { d.LoadFromBytes("<r/>", "no-such-encoding"); }},
      {"a file cut short", [&folder](Document& d) { d.LoadFromFile(folder / "broken.fb2"); }},
      {"a missing file", [&folder](Document& d) { d.LoadFromFile(folder / "missing.fb2"); }},
  };
  for (const FailedLoadCase& c : cases) {
    Document doc;
    // The document starts with content and a pending change, so that a root or a changed mark left
    // over from before the failed load would be seen.
    doc.LoadFromBytes("<r><old/></r>");
    doc.Root().AppendElement("changed");
    // EXPECT_THROW also accepts classes derived from the one named, so the common base Error
    // covers both parse errors and file errors.
    EXPECT_THROW(c.Load(doc), Error) << c.Name;
    EXPECT_FALSE(doc.Root()) << c.Name;
    EXPECT_FALSE(doc.Modified()) << c.Name;
    EXPECT_THROW(doc.SaveToBytes(), XmlNodeError) << c.Name;
    // A failed load must not spoil the object: the same Document takes the next text and saves it
    // normally.
    doc.LoadFromBytes("<s/>");
    EXPECT_EQ(doc.SaveToBytes(), "<s/>\n") << c.Name;
  }
}

TEST(XmlLoad, ValidityComplaintsDoNotFailALoad) {
  Document doc;
  // Three complaints about validity in a well-formed text: an attribute declared twice, one xml:id
  // on two elements, and an xml:id that starts with a digit. All three elements must still be in
  // the tree.
  doc.LoadFromBytes(
      "<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED><!ATTLIST r a CDATA #IMPLIED>]>"
      "<r a=\"1\"><a xml:id=\"x\"/><b xml:id=\"x\"/><c xml:id=\"1bad\"/></r>");
  EXPECT_EQ(doc.Root().ChildCount(), 3u);
}

TEST(XmlLoad, UnreadableFilesAreInOutErrors) {
  test::TempFolder folder;
  test::MakeFolders(folder / "sub");
  struct Case {
    std::string Path;
    std::string Message;
  };
  // The folder must be refused just like the missing file, although a read-only open of a
  // directory can succeed on POSIX systems and only reading it fails. Both give an IoError, not a
  // parse error.
  for (const Case& c :
       {Case{folder / "x.fb2", "Cannot open file \"" + (folder / "x.fb2") + "\". No such file or directory"},
        Case{folder / "sub", "Cannot open file \"" + (folder / "sub") + "\". Is a directory"}}) {
    Document doc;
    try {
      doc.LoadFromFile(c.Path);
      ADD_FAILURE() << c.Path << " loaded";
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

TEST(XmlLoad, EntityReferencesAndCDataSurviveLoadAndSave) {
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE r [\n<!ENTITY e \"hello\">\n]>\n"
      "<r><p>a &e; b &amp; &#233;</p><q x=\"1&e;2\"/><s><![CDATA[ <x> & ]]></s></r>\n";
  // Differs from the input in one place: the character reference &#233; comes back as the letter
  // é. &amp; stays escaped, and the references to e stay references.
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE r [\n<!ENTITY e \"hello\">\n]>\n"
      "<r><p>a &e; b &amp; é</p><q x=\"1&e;2\"/><s><![CDATA[ <x> & ]]></s></r>\n";
  Document doc;
  doc.LoadFromBytes(book);
  EXPECT_EQ(doc.SaveToBytes(), expected);
  Node paragraph = doc.Root().FirstChild();
  EXPECT_EQ(paragraph.ChildAt(1).Kind(), NodeKind::EntityReference);
  EXPECT_EQ(paragraph.ChildAt(1).QualifiedName(), "e");
  EXPECT_FALSE(paragraph.ChildAt(1).HasChildNodes());
  // An attribute's value is read with the entity expanded, "1&e;2" giving "1hello2", while the
  // saved text above keeps the reference. In element content the same entity is a node of its own
  // without children.
  EXPECT_EQ(paragraph.NextSibling().AttributeValue("x"), "1hello2");
  EXPECT_EQ(doc.Root().LastChild().FirstChild().Kind(), NodeKind::CData);
}

// Builds ten entities, each from l1 on being ten uses of the one before. l0 is 3 characters, l1 is
// 30, and l9 would be 3 billion, from a text of well under a kilobyte of references. The given
// markup follows the declarations as the root.
std::string Laughs(const std::string& use) {
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  return "<?xml version=\"1.0\"?>\n" + dtd + "]>\n" + use + "\n";
}

TEST(XmlLoad, EntityBombsFail) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  // No nesting here: 2000 uses of one entity of 100000 characters make 200 million characters from
  // about 110 KB of text, so a limit on nesting depth alone would not stop it.
  std::string quadratic = "<!DOCTYPE r [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><r>";
  for (int i = 0; i < 2000; ++i) quadratic += "&big;";
  quadratic += "</r>";
  for (const Case& c : {
           Case{"in element content", Laughs("<r>&l9;</r>")},
           Case{"in an attribute value", Laughs("<r a=\"&l9;\"/>")},
           Case{"declared only", Laughs("<r/>")},
           Case{"in an attribute default",
                "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
                "<!ATTLIST r a CDATA \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]><r/>"},
           Case{"one large entity used many times", quadratic},
           Case{"entities that refer to each other", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>"},
       }) {
    std::string message = ParseErrorOf(c.Bytes);
    // Only the failure is required, since these cases need not share one reason. The wording is
    // checked once, below.
    EXPECT_FALSE(message.empty()) << c.Name;
  }
  // The 55 characters end right after "Line: ", which leaves the number and the excerpt out of the
  // comparison.
  EXPECT_EQ(ParseErrorOf(Laughs("<r>&l9;</r>")).substr(0, 55),
            "Entity references expand beyond the allowed size\nLine: ");
}

TEST(XmlLoad, ModestEntitiesLoad) {
  // Ten thousand uses of a small entity, and three levels of nesting.
  std::string many = "<!DOCTYPE r [<!ENTITY nb \"&#160;\"><!ENTITY w \"word&nb;\"><!ENTITY s \"&w;&w;\">]><r><p>";
  for (int i = 0; i < 10000; ++i) many += "&s;";
  many += "</p><q a=\"&s;\"/></r>";
  Document doc;
  doc.LoadFromBytes(many);
  // Each use of s is one reference node, however much it expands to. In full, each is 10
  // characters, 100000 in all, which the limit on expansion must let through.
  EXPECT_EQ(doc.Root().FirstChild().ChildCount(), 10000u);
  EXPECT_EQ(doc.Root().LastChild().AttributeValue("a"), "word\xC2\xA0word\xC2\xA0");
}

TEST(XmlLoad, DeepNestingFailsWithAParseError) {
  std::string deep = "<r>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  deep += "</r>";
  // The prefix is cut in the middle of a word; what follows it, including the line and the
  // excerpt, is not compared.
  EXPECT_EQ(ParseErrorOf(deep).substr(0, 70), "Excessive depth in document: elements nested more than 2048 levels dee");

  // Nesting of ordinary depth loads.
  std::string ordinary = "<r>";
  // With the root this makes 2001 levels, just under the limit of 2048, and so guards against the
  // limit being set too low.
  for (int i = 0; i < 2000; ++i) ordinary += "<a>";
  for (int i = 0; i < 2000; ++i) ordinary += "</a>";
  ordinary += "</r>";
  EXPECT_EQ(ParseErrorOf(ordinary), "");
}

TEST(XmlLoad, TextNodesLargerThanTenMegabytesLoad) {
  std::string image(12 << 20, 'A');
  // Every seventh character differs, so pieces joined in the wrong place can show up in the
  // comparison; a run of one letter would hide them.
  for (std::size_t i = 0; i < image.size(); i += 7) image[i] = '+';
  Document doc;
  doc.LoadFromBytes("<FictionBook><binary id=\"cover.jpg\">" + image + "</binary></FictionBook>");
  EXPECT_EQ(doc.Root().FirstChild().Value(), image);
}

TEST(XmlLoad, ExternalEntitiesAndDtdsAreNeverRead) {
  test::TempFolder folder;
  test::WriteFile(folder / "secret.txt", "TOPSECRET");
  test::WriteFile(folder / "evil.dtd", "<!ENTITY leak \"TOPSECRET\">");
  // Three ways to reach outside the book: a DTD and an entity by full file address, and an entity
  // by a name relative to the book's folder. The files exist and hold a marker word, so reading
  // the DTD or either entity could be noticed.
  std::string book = "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"file://" + (folder / "evil.dtd") +
                     "\" [\n<!ENTITY secret SYSTEM \"file://" + (folder / "secret.txt") +
                     "\">\n<!ENTITY other SYSTEM \"secret.txt\">\n]>\n<r><p>&secret;</p><p>&other;</p></r>\n";
  test::WriteFile(folder / "book.fb2", book);

  Document doc;
  // Loaded from a file and not from bytes, so that the relative name has a folder in which it
  // could be found.
  doc.LoadFromFile(folder / "book.fb2");
  std::string saved = doc.SaveToBytes();
  EXPECT_EQ(saved.find("TOPSECRET"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<p>&secret;</p>"), std::string::npos) << saved;
  // The reference survives saving, but its text is unknown, so asking for the paragraph's value
  // must throw and not return an empty or partial string.
  EXPECT_THROW(doc.Root().FirstChild().Value(), XmlNodeError);

  // An entity that only the unread external DTD would declare is undefined.
  test::WriteFile(folder / "leak.fb2", "<!DOCTYPE r SYSTEM \"evil.dtd\"><r>&leak;</r>");
  Document other;
  // The DTD in the folder does declare leak. If it were read the load would succeed and the
  // failure below would show the saved text.
  try {
    other.LoadFromFile(folder / "leak.fb2");
    ADD_FAILURE() << other.SaveToBytes();
  } catch (const XmlParseError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 28), "Entity 'leak' not defined\nLi");
  }
}

}  // namespace
}  // namespace inkweave::xml
