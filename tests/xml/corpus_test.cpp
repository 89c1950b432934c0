// Real books: every well-formed one loads, and one saved without changes
// holds the same canonical text as the original once the whitespace rule is
// applied to it. The reference side is built with libxml2 directly.
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <cstring>
#include <set>
#include <string>

#include "base/exceptions.h"
#include "inline_blanks.h"
#include "support/test_support.h"
#include "xml/document.h"

namespace inkweave::xml {
namespace {

const std::set<std::string> kNotWellFormed = {
    "ru-fbreader-minihelp-undefined-entity.fb2",
    "ru-fbreader-minihelp-koi8r-undefined-entity.fb2",
    "ru-gribov-demo-unbound-xlink-prefix.fb2",
};

bool KeepsBlanks(const xmlNode* parent) {
  return parent->type == XML_ELEMENT_NODE && test_rule::KeepsInlineBlanks(reinterpret_cast<const char*>(parent->name));
}

void StripBlankText(xmlNode* parent) {
  xmlNode* child = parent->children;
  while (child != nullptr) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE && std::strspn(reinterpret_cast<const char*>(child->content), " \t\r\n") ==
                                            std::strlen(reinterpret_cast<const char*>(child->content))) {
      if (!KeepsBlanks(parent)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
    } else if (child->type == XML_ELEMENT_NODE) {
      StripBlankText(child);
    }
    child = next;
  }
}

// The canonical form, comments included; the blank text of the original
// is first thinned by the rule when asked.
std::string Canonical(const std::string& bytes, bool applyRule) {
  xmlDoc* doc =
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) return "(not well-formed)";
  if (applyRule) StripBlankText(reinterpret_cast<xmlNode*>(doc));
  xmlChar* out = nullptr;
  int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &out);
  std::string text = size >= 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size))
                               : "(no canonical form)";
  xmlFree(out);
  xmlFreeDoc(doc);
  return text;
}

std::string FirstLine(const std::string& bytes) { return bytes.substr(0, bytes.find_first_of("\r\n")); }

TEST(XmlCorpus, BooksLoadAndSaveToTheSameCanonicalText) {
  auto files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  int books = 0;
  for (const std::string& name : files) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".fb2") != 0) continue;
    std::string path = *test::CorpusPath(name);
    Document doc(test_rule::KeepsInlineBlanks);
    if (kNotWellFormed.count(name) != 0) {
      EXPECT_THROW(doc.LoadFromFile(path), XmlParseError) << name;
      continue;
    }
    ++books;
    ASSERT_NO_THROW(doc.LoadFromFile(path)) << name;
    std::string original = test::ReadFile(path);
    std::string saved = doc.SaveToBytes();
    std::string expected = Canonical(original, true);
    ASSERT_EQ(expected.find("(no"), std::string::npos) << name;
    EXPECT_EQ(Canonical(saved, false), expected) << name;
    if (original.compare(0, 5, "<?xml") == 0) {
      // The declaration comes back as it was, quotes aside.
      std::string declaration = FirstLine(original);
      declaration = declaration.substr(0, declaration.find("?>") + 2);
      for (char& c : declaration) {
        if (c == '\'') c = '"';
      }
      EXPECT_EQ(FirstLine(saved), declaration) << name;
    }
  }
  EXPECT_GE(books, 10);
}

}  // namespace
}  // namespace inkweave::xml
