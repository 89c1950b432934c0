// The XML layer's memory: memory running out at any allocation of a load
// or of a change leaves the document whole or empty and loses nothing, and
// a released document hands a large book's memory back. A process of its
// own, since it replaces operator new to make a chosen allocation fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "base/exceptions.h"
#include "support/test_support.h"
#include "xml/document.h"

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

using test::Repeat;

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

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A worker's document, released after a large book, holds none of it while
// the worker waits: on a thread of its own, as a worker's is.
TEST(XmlMemory, AReleasedDocumentHandsALargeBooksMemoryBack) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
  test::TempFolder folder;
  {
    std::ofstream book(folder / "big.fb2", std::ios::binary);
    book << "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><body>";
    for (int i = 0; i < 200000; ++i) book << "<p>Paragraph " << i << " with <strong>bold</strong> words.</p>";
    book << "<binary>" << std::string(8 << 20, 'A') << "</binary></body></FictionBook>\n";
  }
  long before = 0;
  long loaded = 0;
  long released = 0;
  std::thread worker([&] {
    Document doc;
    before = ResidentKiB();
    doc.LoadFromFile(folder / "big.fb2");
    loaded = ResidentKiB();
    doc.ReleaseMemory();
    released = ResidentKiB();
    doc.LoadFromBytes("<r/>");  // and it goes on working
    EXPECT_EQ(doc.SaveToBytes(), "<r/>\n");
  });
  worker.join();
  const long taken = loaded - before;
  EXPECT_GT(taken, 20L << 10) << "the book took less memory than thought";
  // About 1 MiB of room stays, and a little of what malloc keeps.
  EXPECT_LT(released - before, 4L << 10) << "of " << taken << " KiB taken";
}

}  // namespace
}  // namespace inkweave::xml
