// Saving: the declaration and encoding a document was loaded with, character
// references for what the encoding cannot hold, and safe writing to files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/exceptions.h"
#include "inline_blanks.h"
#include "support/test_support.h"
#include "xml/document.h"

namespace inkweave::xml {
namespace {

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(bigEndian ? c >> 8 : c & 0xFF));
    out.push_back(static_cast<char>(bigEndian ? c & 0xFF : c >> 8));
  }
  return out;
}

struct RoundTripCase {
  const char* Name;
  std::string Bytes;
};

TEST(XmlSave, UnchangedDocumentsComeBackInTheirOwnFormByteForByte) {
  const std::u16string utf16Book =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r a=\"атрибут\"><p>Привет <b>мир</b></p></r>\n";
  std::vector<RoundTripCase> cases = {
      {"windows-1251",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r a=\"\xE0\xF2\xF0\"><p>\xCF\xF0\xE8\xE2\xE5\xF2 "
       "<b>\xEC\xE8\xF0</b></p></r>\n"},
      {"spelled as the file spells it", "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\n<r>\xCF</r>\n"},
      {"koi8-r", "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\n<r>\xF0\xD2\xC9\xD7\xC5\xD4</r>\n"},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>caf\xE9</r>\n"},
      {"UTF-16LE", "\xFF\xFE" + Utf16(utf16Book, false)},
      {"UTF-16BE", "\xFE\xFF" + Utf16(utf16Book, true)},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>Привет</r>\n"},
      {"declaration without encoding", "<?xml version=\"1.0\"?>\n<r>Привет</r>\n"},
      {"standalone", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r/>\n"},
      {"no declaration", "<r>Привет</r>\n"},
      {"comments and instructions around the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet href=\"a.xsl\"?>\n<!-- made by hand "
       "-->\n<r/>\n<!--end-->\n"},
  };
  for (const RoundTripCase& c : cases) {
    Document doc;
    doc.LoadFromBytes(c.Bytes);
    EXPECT_EQ(doc.SaveToBytes(), c.Bytes) << c.Name;
  }
}

TEST(XmlSave, AUtf16BookWithoutDeclarationSavesAsUtf8) {
  Document doc;
  doc.LoadFromBytes("\xFF\xFE" + Utf16(u"<r>Привет</r>", false));
  EXPECT_EQ(doc.SaveToBytes(), "<r>Привет</r>\n");
  doc.LoadFromBytes("<r>\xCF</r>", "windows-1251");
  EXPECT_EQ(doc.SaveToBytes(), "<r>П</r>\n");
}

TEST(XmlSave, CharactersTheEncodingCannotHoldBecomeReferences) {
  Document doc;
  doc.LoadFromBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r><p>\xCF\xF0\xE8</p></r>\n");
  Node paragraph = doc.Root().FirstChild();
  paragraph.SetValue("При ☃ 𝄞 €");
  paragraph.SetAttribute("title", "☃ и €");
  std::string saved = doc.SaveToBytes();
  EXPECT_EQ(saved,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
            "<r><p title=\"&#9731; \xE8 \x88\">\xCF\xF0\xE8 &#9731; &#119070; \x88</p></r>\n");
  Document again;
  again.LoadFromBytes(saved);
  EXPECT_EQ(again.Root().FirstChild().Value(), "При ☃ 𝄞 €");
  EXPECT_EQ(again.Root().FirstChild().AttributeValue("title"), "☃ и €");
}

// The writer looks for the characters that need a reference many bytes at a
// step: one must be found wherever it stands in a text or a value, short or
// longer than a write's chunk, and a NUL ends what is written of either.
TEST(XmlSave, EveryCharacterThatNeedsAReferenceGetsOneWhereverItStands) {
  auto escaped = [](const std::string& text, bool inAttribute) {
    std::string out;
    for (char c : text) {
      if (c == '\0') break;
      switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += inAttribute ? "&quot;" : "\""; break;
        case '\n': out += inAttribute ? "&#10;" : "\n"; break;
        case '\t': out += inAttribute ? "&#9;" : "\t"; break;
        default: out += c;
      }
    }
    return out;
  };
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < 40; ++at) {
    for (char special : std::string("<>&\r\"\n\t")) {
      std::string text(40, 'x');
      text[at] = special;
      texts.push_back(text);
    }
  }
  std::string longText(200000, 'y');
  for (std::size_t at : {0, 15, 16, 65535, 65536, 131071, 199999}) longText[at] = "<&>"[at % 3];
  texts.push_back(longText);
  texts.push_back(std::string("ends here\0 not here", 19) + std::string(20, 'z'));
  std::string cyrillic = "яблоко & груша ";
  while (cyrillic.size() < 70000) cyrillic += "ёж ";
  texts.push_back(cyrillic + "<конец>");
  // Longer than what goes to an encoder at once, with two-byte characters
  // across each piece's end.
  std::string pieces = "a";
  while (pieces.size() < (std::size_t{3} << 20)) pieces += "ж";
  texts.push_back(pieces);

  for (const std::string& text : texts) {
    Document doc;
    doc.LoadFromBytes("<r><p/></r>");
    doc.Root().FirstChild().SetValue(text);
    doc.Root().FirstChild().SetAttribute("a", text);
    ASSERT_EQ(doc.SaveToBytes(), "<r><p a=\"" + escaped(text, true) + "\">" + escaped(text, false) + "</p></r>\n")
        << text.substr(0, 50);

    // Through an encoder, the same text comes back.
    Document encoded;
    encoded.LoadFromBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r><p/></r>");
    encoded.Root().FirstChild().SetValue(text);
    encoded.Root().FirstChild().SetAttribute("a", text);
    Document again;
    again.LoadFromBytes(encoded.SaveToBytes());
    const std::string kept = text.substr(0, text.find('\0'));
    ASSERT_EQ(again.Root().FirstChild().Value(), kept) << text.substr(0, 50);
    ASSERT_EQ(again.Root().FirstChild().AttributeValue("a"), kept) << text.substr(0, 50);
  }
}

struct CDataCase {
  const char* Name;
  std::string Input;  // the content of <r>
  std::size_t Nodes;  // the children of <r> once loaded
  std::string Saved;  // the content of <r> once saved
};

// Sections that follow one another load as one CDATA node; "]]>" cannot
// stand inside a section, so the writer ends one after "]]" and opens the
// next before ">".
TEST(XmlSave, CDataSectionsAreGatheredAndSplitAroundTheirEndMark) {
  const std::string longText(70000, 'y');
  const std::vector<CDataCase> cases = {
      {"one section", "<![CDATA[a <b> & c]]>", 1, "<![CDATA[a <b> & c]]>"},
      {"an empty section", "<![CDATA[]]>", 1, "<![CDATA[]]>"},
      {"sections side by side make one", "<![CDATA[a]]><![CDATA[b]]><![CDATA[c]]>", 1, "<![CDATA[abc]]>"},
      {"an empty section beside another", "<![CDATA[]]><![CDATA[x]]><![CDATA[]]>", 1, "<![CDATA[x]]>"},
      {"the end mark across two sections", "<![CDATA[a]]]]><![CDATA[>b]]>", 1, "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"the end mark alone", "<![CDATA[]]]]><![CDATA[>]]>", 1, "<![CDATA[]]]]><![CDATA[>]]>"},
      {"brackets before the end mark", "<![CDATA[]]]]]]><![CDATA[>]]>", 1, "<![CDATA[]]]]]]><![CDATA[>]]>"},
      {"end marks one after another", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>", 1,
       "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"text between sections", "<![CDATA[a]]>x<![CDATA[b]]>", 3, "<![CDATA[a]]>x<![CDATA[b]]>"},
      {"a blank between sections goes, they stay two", "<![CDATA[a]]>\n <![CDATA[b]]>", 2,
       "<![CDATA[a]]><![CDATA[b]]>"},
      {"a comment between sections", "<![CDATA[a]]><!--c--><![CDATA[b]]>", 3, "<![CDATA[a]]><!--c--><![CDATA[b]]>"},
      {"a character reference between sections", "<![CDATA[a]]>&#65;<![CDATA[b]]>", 3, "<![CDATA[a]]>A<![CDATA[b]]>"},
      {"sections in separate elements", "<p><![CDATA[a]]></p><p><![CDATA[b]]></p>", 2,
       "<p><![CDATA[a]]></p><p><![CDATA[b]]></p>"},
      {"a long text from many sections, with an end mark inside",
       "<![CDATA[" + longText + "]]]]><![CDATA[>" + longText + "]]>" + "<![CDATA[z]]>", 1,
       "<![CDATA[" + longText + "]]]]><![CDATA[>" + longText + "z]]>"},
  };
  for (const CDataCase& c : cases) {
    Document doc(test_rule::KeepsInlineBlanks);
    doc.LoadFromBytes("<r>" + c.Input + "</r>");
    EXPECT_EQ(doc.Root().ChildCount(), c.Nodes) << c.Name;
    EXPECT_EQ(doc.SaveToBytes(), "<r>" + c.Saved + "</r>\n") << c.Name;
  }

  // A value set on a CDATA node is split the same way.
  Document doc;
  doc.LoadFromBytes("<r><![CDATA[old]]></r>");
  doc.Root().SetValue("a]]>b]]]>c");
  EXPECT_EQ(doc.SaveToBytes(), "<r><![CDATA[a]]]]><![CDATA[>b]]]]]><![CDATA[>c]]></r>\n");
  Document again;
  again.LoadFromBytes(doc.SaveToBytes());
  EXPECT_EQ(again.Root().Value(), "a]]>b]]]>c");
}

// A reader knows the encoding only by the declaration read as ASCII (or by
// UTF-16's units): an encoding that writes "<?xml" otherwise cannot be saved,
// and a file that would be written over stays as it was.
TEST(XmlSave, AnEncodingThatDoesNotWriteAsciiAsItselfIsNotWritten) {
  test::TempFolder folder;
  const std::string utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<r>x</r>\n";
  test::WriteFile(folder / "book.fb2", utf7);
  Document doc;
  doc.LoadFromBytes(utf7);
  EXPECT_THROW(doc.SaveToBytes(), XmlNodeError);
  try {
    doc.SaveToFile(folder / "book.fb2");
    ADD_FAILURE() << "saved";
  } catch (const XmlNodeError& e) {
    EXPECT_EQ(std::string(e.what()), "Unsupported encoding UTF-7");
  }
  EXPECT_EQ(test::ReadFile(folder / "book.fb2"), utf7);
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"book.fb2"});

  // Other encodings that keep ASCII as it is still save.
  for (const char* encoding : {"Shift_JIS", "GB18030", "ISO-2022-JP"}) {
    doc.LoadFromBytes(std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n<r>x</r>\n");
    Document again;
    EXPECT_NO_THROW(again.LoadFromBytes(doc.SaveToBytes())) << encoding;
  }
}

TEST(XmlSave, SavingToBytesLeavesTheChangedStateSavingToAFileClearsIt) {
  test::TempFolder folder;
  Document doc;
  doc.LoadFromBytes("<r><a/></r>");
  doc.Root().AppendElement("b");
  doc.SaveToBytes();
  EXPECT_TRUE(doc.Modified());
  doc.SaveToFile(folder / "out.fb2");
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(test::ReadFile(folder / "out.fb2"), "<r><a/><b/></r>\n");
}

TEST(XmlSave, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  test::TempFolder folder;
  Document doc;
  doc.LoadFromBytes("<r>new</r>");
  doc.Root().SetValue("newer");

  struct Case {
    const char* Name;
    std::string Target;
    std::string Message;
  };
  test::MakeFolders(folder / "book.fb2");
  test::WriteFile(folder / "book.fb2/inside", "old");
  for (const Case& c : {
           Case{"missing folder", folder / "missing/out.fb2",
                "Cannot create file \"" + (folder / "missing/out.fb2") + "\". No such file or directory"},
           Case{"a folder as the target", folder / "book.fb2",
                "Cannot create file \"" + (folder / "book.fb2") + "\". Is a directory"},
       }) {
    try {
      doc.SaveToFile(c.Target);
      ADD_FAILURE() << c.Name;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
    }
    EXPECT_TRUE(doc.Modified()) << c.Name;
  }
  EXPECT_EQ(test::ListTree(folder.Path()), (std::vector<std::string>{"book.fb2/", "book.fb2/inside"}));
  EXPECT_EQ(test::ReadFile(folder / "book.fb2/inside"), "old");
}

// A document that holds no book, never loaded or emptied by a failed load
// or a release, has nothing to write: a file it would be saved over stays
// as it was.
TEST(XmlSave, AnEmptyDocumentIsNeverSaved) {
  test::TempFolder folder;
  test::WriteFile(folder / "book.fb2", "old");
  Document never;
  Document failed;
  failed.LoadFromBytes("<r/>");
  EXPECT_THROW(failed.LoadFromBytes("<r>"), XmlParseError);
  Document released;
  released.LoadFromBytes("<r/>");
  released.ReleaseMemory();
  for (Document* doc : {&never, &failed, &released}) {
    try {
      doc->SaveToFile(folder / "book.fb2");
      ADD_FAILURE() << "saved";
    } catch (const XmlNodeError& e) {
      EXPECT_STREQ(e.what(), "The document is empty: no book was loaded into it");
    }
    EXPECT_THROW(doc->SaveToBytes(), XmlNodeError);
    sys::File none;
    EXPECT_THROW((void)doc->SaveToOpenFile(none), XmlNodeError);
    EXPECT_FALSE(doc->Root());
  }
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"book.fb2"});
  EXPECT_EQ(test::ReadFile(folder / "book.fb2"), "old");
}

TEST(XmlSave, AReplacedFileKeepsItsPermissionBits) {
  test::TempFolder folder;
  Document doc;
  doc.LoadFromBytes("<r/>");
  for (mode_t mode : {0640, 0755, 0600, 0444}) {
    std::string path = folder / ("book" + std::to_string(mode) + ".fb2");
    test::WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    doc.SaveToFile(path);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(test::ReadFile(path), "<r/>\n");
  }

  // A new file gets the usual bits.
  mode_t mask = ::umask(022);
  doc.SaveToFile(folder / "new.fb2");
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat((folder / "new.fb2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace inkweave::xml
