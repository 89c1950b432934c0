// Measures the XML layer against baselines taken in the same run:
//  - a walk of the kind the note passes make (navigation, an attribute visit
//    per element, value reads, insertions and replacements) over a body of
//    2N paragraphs against one of N: linear work gives a ratio near 2;
//  - loading and saving a large book against `xmllint --output` on the same
//    libxml2;
//  - SaveToFile (temporary file, fsync, rename) against a plain write of the
//    same bytes.
// Usage: xml_walk_scaling [paragraphs] [book.fb2]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "book/blank_text.h"
#include "xml/document.h"

namespace {

using inkweave::xml::Document;
using inkweave::xml::Node;
using Clock = std::chrono::steady_clock;

constexpr const char* kFb2 = "http://www.gribuser.ru/xml/fictionbook/2.0";

double Seconds(const std::function<void()>& work, int rounds = 3) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string Book(int paragraphs) {
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
      "<description><title-info><book-title>Bench</book-title></title-info></description>\n<body>\n";
  for (int i = 0; i < paragraphs; ++i) {
    if (i % 100 == 0) book += i == 0 ? "<section>\n" : "</section>\n<section>\n";
    book += "<p>Paragraph " + std::to_string(i) + " of the text, <emphasis>with</emphasis> some words";
    if (i % 10 == 0) book += " <a l:href=\"#n" + std::to_string(i % 50) + "\" type=\"note\">[1]</a>";
    book += " and more.</p>\n";
  }
  book += "</section>\n</body>\n<body name=\"notes\">\n";
  for (int n = 0; n < 50; ++n) {
    book += "<section id=\"n" + std::to_string(n) + "\"><title><p>" + std::to_string(n) +
            "</p></title><p>Note text <strong>" + std::to_string(n) + "</strong>.</p><empty-line/></section>\n";
  }
  return book + "</body>\n</FictionBook>\n";
}

// A pass in the manner of the note passes: every element's attributes are
// visited; a link gets a marker built from its note beside it and is replaced
// by a holder of its markup; text elements have their values read.
void Walk(Document& doc) {
  Node root = doc.Root();
  Node body = root.FirstChildNamed("body");
  Node notes = root.LastChild();
  Node note = notes.FirstChild();
  std::size_t values = 0;
  Node node = body.FirstChild();
  while (node && node != body) {
    Node next;
    if (node.IsElement()) {
      std::string link;
      node.VisitAttributes([&](std::string_view name, std::string_view value) {
        if (name.find(":href") == std::string_view::npos) return false;
        link = value;
        return true;
      });
      if (node.IsTextElement()) values += node.Value().value_or("").size();
      if (!link.empty()) {
        auto marker = doc.CreateElement("style", kFb2);
        marker.Get().SetAttribute("name", "notes");
        marker.Get().AppendElement("strong").SetValue(" [");
        for (Node child = note.ChildAt(1).FirstChild(); child; child = child.NextSibling()) {
          marker.Get().AppendChild(child.DeepCopy());
        }
        marker.Get().AppendElement("strong").SetValue("]");
        auto holder = doc.CreateElement("style", kFb2);
        holder.Get().SetAttribute("name", node.Markup());
        Node placed = node.InsertAfter(std::move(marker));
        node.ReplaceWith(std::move(holder));
        next = placed.NextSibling();
      }
    }
    if (!next) {
      if (node.IsElement() && node.HasChildNodes() && node.FirstChild()) {
        next = node.FirstChild();
      } else {
        Node up = node;
        while (up && up != body && !up.NextSibling()) up = up.Parent();
        next = (up && up != body) ? up.NextSibling() : Node();
      }
    }
    node = next;
  }
  if (values == 0) std::fprintf(stderr, "no values read\n");
}

double WalkSeconds(int paragraphs) {
  std::string text = Book(paragraphs);
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    Document doc(inkweave::KeepsBlankText);
    doc.LoadFromBytes(text);
    auto start = Clock::now();
    Walk(doc);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  int paragraphs = argc > 1 ? std::atoi(argv[1]) : 100000;
  double single = WalkSeconds(paragraphs);
  double twice = WalkSeconds(2 * paragraphs);
  std::printf("walk of %d paragraphs: %.3f s; of %d: %.3f s; ratio %.2f (linear: 2)\n", paragraphs, single,
              2 * paragraphs, twice, twice / single);

  char folderTemplate[] = "/tmp/xml_bench_XXXXXX";
  std::string folder = ::mkdtemp(folderTemplate);
  std::string source = argc > 2 ? argv[2] : folder + "/book.fb2";
  if (argc <= 2) {
    std::ofstream(source, std::ios::binary) << Book(2 * paragraphs);
  }
  std::string saved = folder + "/saved.fb2";
  double ours = Seconds([&] {
    Document doc(inkweave::KeepsBlankText);
    doc.LoadFromFile(source);
    doc.SaveToFile(saved);
  });
  double lint = Seconds([&] { Run("xmllint --huge --nonet --output '" + folder + "/lint.fb2' '" + source + "'"); });
  std::printf("load+save of %s (%zu bytes): %.3f s; xmllint --output: %.3f s; ratio %.2f\n", source.c_str(),
              ReadFile(source).size(), ours, lint, ours / lint);

  Document doc(inkweave::KeepsBlankText);
  doc.LoadFromFile(source);
  std::string bytes = doc.SaveToBytes();
  double plain = Seconds(
      [&] {
        std::ofstream out(folder + "/plain.fb2", std::ios::binary | std::ios::trunc);
        out << doc.SaveToBytes();
      },
      5);
  double safe = Seconds([&] { doc.SaveToFile(folder + "/safe.fb2"); }, 5);
  std::printf("save of %zu bytes: plain write %.4f s; through a synced temporary file %.4f s; ratio %.2f\n",
              bytes.size(), plain, safe, safe / plain);

  Run("rm -rf '" + folder + "'");
  return 0;
}
