// The XML layer's memory: memory running out at any allocation of a load
// or of a change leaves the document whole or empty and loses nothing. A
// process of its own, since it replaces operator new to make a chosen
// allocation fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/exceptions.h"
#include "platform/xml_document.h"

namespace {

// How many allocations through operator new on this thread succeed before
// one fails; negative: none fails. The one that fails disarms it.
thread_local long allocationsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace inkweave::xml {
namespace {

// Runs the step with the allocation after `succeeding` ones failing; true
// when the step went through without running out.
template <typename Step>
bool RunsOutAfter(long succeeding, const Step& step) {
  allocationsBeforeFailure = succeeding;
  bool ranOut = false;
  try {
    step();
  } catch (const std::bad_alloc&) {
    ranOut = true;
  }
  allocationsBeforeFailure = -1;
  return !ranOut;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Every kind of node, namespaces, an entity, sections side by side and a
// text long enough to keep the block it was read into.
std::string EveryKindOfContent() {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"ent\">]>\n"
         "<r xmlns=\"urn:d\" xmlns:l=\"urn:l\" a=\"1\"><!--c--><?pi data?>"
         "<p l:href=\"#x\" b=\"&e;\">text &e; <b>bold</b></p><![CDATA[one]]><![CDATA[two]]>" +
         Repeat("<q>" + Repeat("words ", 10) + "</q>", 200) + "<big>" + std::string(70000, 'y') + "</big>" +
         "<l:s><![CDATA[" + std::string(70000, 'z') + "]]><![CDATA[end]]></l:s></r>\n";
}

TEST(XmlMemory, RunningOutDuringALoadLeavesTheDocumentEmpty) {
  const std::string book = EveryKindOfContent();
  Document expected;
  expected.LoadFromBytes(book);
  const std::string saved = expected.SaveToBytes();

  Document doc;
  long failures = 0;
  for (long succeeding = 0; !RunsOutAfter(succeeding, [&] { doc.LoadFromBytes(book); }); ++succeeding) {
    ++failures;
    ASSERT_FALSE(doc.Root()) << "after " << succeeding << " allocations";
    ASSERT_THROW(doc.SaveToBytes(), XmlNodeError);
    doc.LoadFromBytes("<s/>");
    ASSERT_EQ(doc.SaveToBytes(), "<s/>\n") << "after " << succeeding << " allocations";
  }
  EXPECT_GT(failures, 10);
  EXPECT_EQ(doc.SaveToBytes(), saved);
}

// The node records of a tree come in pages: the addition that opens a new
// page allocates for each array of records, and running out at any of them
// must leave all of them as long as one another.
TEST(XmlMemory, RunningOutWhileAddingANodeLeavesTheTreeWhole) {
  Document doc;
  doc.LoadFromBytes("<r/>");
  Node root = doc.Root();
  root.AppendElement("e");  // the first takes room for its name
  std::size_t added = 1;
  auto add = [&] {
    root.AppendElement("e");
    ++added;
  };
  // Up to the addition that opens a page, then that one failing at each of
  // its allocations in turn.
  while (RunsOutAfter(0, add)) {
  }
  for (long succeeding = 1; !RunsOutAfter(succeeding, add); ++succeeding) {
  }
  // Two more pages' worth, with nothing failing.
  const std::size_t more = std::size_t{1} << 16;
  for (std::size_t i = 0; i < more; ++i) add();
  ASSERT_EQ(root.ChildCount(), added);
  for (Node child = root.FirstChild(); child; child = child.NextSibling()) {
    ASSERT_EQ(child.Kind(), NodeKind::Element);
    ASSERT_EQ(child.QualifiedName(), "e");
  }
  EXPECT_EQ(doc.SaveToBytes(), "<r>" + Repeat("<e/>", static_cast<int>(added)) + "</r>\n");
}

}  // namespace
}  // namespace inkweave::xml
