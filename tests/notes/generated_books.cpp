/*
 * Builds FB2 books from a seed and reduces books to canonical XML, so that tests can compare them
 * as strings. GenerateBook and its Writer draw from one shared Dice, so an added, removed or moved
 * draw changes everything generated after it. The note ids are made first, because references in
 * the main body pick their targets by index before the notes are written. For comparing,
 * CanonicalXml parses and normalizes a text, CanonicalBook first replaces the holders' base64 by
 * readable XML, and CanonicalMainBody goes through the program's own loader and then CanonicalXml.
 */
#include "generated_books.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "book/blank_text.h"
#include "notes/base64.h"

namespace inkweave::notes::test {

namespace {

// A small deterministic generator, the same on every platform.
class Dice {
 public:
  // The + 1 keeps seed 0 from starting at state 0, which the shifts in Roll would never leave:
  // each roll would then give 0.
  explicit Dice(unsigned seed) : state_(seed * 2654435761u + 1) {}
  // Gives 0 to sides - 1 and moves the state on by one step. sides must not be 0, as it is the
  // divisor.
  unsigned Roll(unsigned sides) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % sides;
  }
  // Roll(100) gives 0 to 99, so Chance(20) holds for 0 to 19. One draw is used whatever the
  // outcome.
  bool Chance(unsigned percent) { return Roll(100) < percent; }

 private:
  // Exactly 32 bits wide: the left shifts in Roll count on the upper bits being dropped.
  std::uint32_t state_;
};

// The words go into the markup unescaped, so none may hold an ampersand, a quote or an angle
// bracket.
const char* const kWords[] = {"маяк", "шторм", "keeper", "light", "ночь", "море", "rock", "ветер", "log", "огонь"};

// Holds the caller's Dice by reference, so its draws and GenerateBook's form one sequence. It is
// initialized by position, which makes the order of the first three members matter.
struct Writer {
  Dice& Random;
  std::string Prefix;  // the XLink prefix of the book
  // Notes first, then comments. It must be filled before Reference is called with a rolled index.
  std::vector<std::string> NoteIds;

  std::string Words(unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += kWords[Random.Roll(std::size(kWords))];
    }
    return text;
  }

  // A link target for note i, now and then in another letter case.
  std::string Target(std::size_t i) {
    std::string target = "#" + NoteIds[i];
    if (Random.Chance(20)) {
      for (char& c : target) {
        // Only ASCII letters change: "#note_3" becomes "#NOTE_3". The bytes of Cyrillic letters
        // lie outside a to z, so a UTF-8 id is never broken.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return target;
  }

  // One reference to note i, in one of the shapes books use.
  std::string Reference(std::size_t i, bool ownDeclaration = false) {
    const std::string n = std::to_string(i + 1);
    std::string href = Prefix + ":href=\"" + Target(i) + "\"";
    // Declares the prefix again on the element, with the same address as on the root, so the
    // meaning stays the same while the markup differs.
    if (ownDeclaration) href = "xmlns:" + Prefix + "=\"http://www.w3.org/1999/xlink\" " + href;
    // The shapes vary the attribute order, the brackets, the spaces around them, and whether the
    // sup is inside or outside the link.
    switch (Random.Roll(7)) {
      case 0: return "<a " + href + " type=\"note\">[" + n + "]</a>";
      case 1: return "<a type=\"note\" " + href + ">" + n + "</a>";
      case 2: return "<a " + href + "><sup>" + n + "</sup></a>";
      case 3: return "<sup><a " + href + " type=\"note\">" + n + "</a></sup>";
      case 4: return "<a " + href + " type=\"note\">[сноска " + n + "]</a>";
      case 5: return "<a " + href + ">{" + n + "}</a>";
      default: return "<a " + href + " type=\"note\"> [" + n + "] </a>";
    }
  }

  // Links that are no references: a cross-reference, a web address, a
  // target that names no note.
  std::string OtherLink() {
    switch (Random.Roll(3)) {
      // The target exists, since each book has at least two sections, but it lies in the main body
      // and so is no note.
      case 0: return "<a " + Prefix + ":href=\"#sec1\">see above</a>";
      case 1: return "<a " + Prefix + ":href=\"http://example.com/page#n1\">site</a>";
      default: return "<a " + Prefix + ":href=\"#missing\" type=\"note\">[?]</a>";
    }
  }
};

// The style is the book's seed, so all notes of a book are named alike. Seed 5 with i = 2 gives 5
// % 4 = 1 and "note_3".
std::string NoteId(unsigned style, std::size_t i) {
  const std::string n = std::to_string(i + 1);
  switch (style % 4) {
    case 0: return "n" + n;
    case 1: return "note_" + n;
    case 2: return "Note-" + n;
    default: return "сноска" + n;
  }
}

}  // namespace

GeneratedBook GenerateBook(unsigned seed) {
  Dice dice(seed);
  GeneratedBook book;
  // Every other book has notes of only a title, paragraphs and empty lines.
  const bool notesHoldOnlyParagraphs = seed % 2 == 0;
  book.HasComments = seed % 3 == 2;
  Writer w{dice, seed % 2 == 0 ? "l" : "xlink", {}};
  const std::size_t notes = 3 + dice.Roll(8);
  const std::size_t comments = book.HasComments ? 2 : 0;
  // The ids must be there before any text is made: the references roll over NoteIds.size(), and a
  // roll over 0 would divide by zero.
  for (std::size_t i = 0; i < notes; ++i) w.NoteIds.push_back(NoteId(seed, i));
  for (std::size_t i = 0; i < comments; ++i) w.NoteIds.push_back("c" + std::to_string(i + 1));

  auto paragraph = [&](bool withReferences) {
    std::string p = "<p>" + w.Words(1 + dice.Roll(6));
    const unsigned pieces = dice.Roll(4);
    for (unsigned k = 0; k < pieces; ++k) {
      // 0 to 2 add a reference, 0 even two in a row; 3 puts one inside an emphasis, 4 adds a link
      // that is no reference, and 5 adds only words.
      const unsigned what = dice.Roll(6);
      if (withReferences && what < 3) {
        // The extra declaration appears only in books with seed % 4 == 1; for other seeds the &&
        // skips the draw.
        p += w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size())), seed % 4 == 1 && dice.Chance(30));
        // Each reference written into the main body must be counted where it is written; the
        // round-trip test requires a count above 0.
        ++book.References;
        if (what == 0) {  // two side by side
          p += w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size())));
          ++book.References;
        }
      } else if (withReferences && what == 3) {
        p += " <emphasis>" + w.Words(2) + w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size()))) +
             "</emphasis> <strong>" + w.Words(1) + "</strong>";
        ++book.References;
      } else if (what == 4) {
        p += " " + w.OtherLink();
      }
      p += " " + w.Words(1 + dice.Roll(4));
    }
    return p + "</p>";
  };

  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:" + w.Prefix +
          "=\"http://www.w3.org/1999/xlink\">\n";
  text += " <description>\n  <title-info>\n   <genre>prose_classic</genre>\n";
  text += "   <author><first-name>Иван</first-name><last-name>Тестов</last-name></author>\n";
  text += "   <book-title>Книга " + std::to_string(seed) + "</book-title>\n   <lang>ru</lang>\n  </title-info>\n";
  text += "  <document-info>\n   <author><nickname>generator</nickname></author>\n   <date>2024</date>\n";
  text += "   <id>generated-" + std::to_string(seed) + "</id>\n   <version>1.0</version>\n  </document-info>\n";
  text += " </description>\n <body>\n  <title><p>Книга " + std::to_string(seed) + "</p></title>\n";

  const unsigned sections = 2 + dice.Roll(3);
  for (unsigned s = 0; s < sections; ++s) {
    text += "  <section id=\"sec" + std::to_string(s + 1) + "\">\n";
    text += "   <title><p>Глава " + std::to_string(s + 1);
    if (dice.Chance(40)) {
      text += w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size())));
      ++book.References;
    }
    text += "</p></title>\n";
    const unsigned blocks = 3 + dice.Roll(6);
    for (unsigned b = 0; b < blocks; ++b) {
      // 4 to 7 all give a paragraph, so about half of the blocks are paragraphs.
      switch (dice.Roll(8)) {
        case 0:
          text += "   <poem>\n    <stanza>\n     <v>" + w.Words(3) +
                  w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size()))) + "</v>\n     <v>" + w.Words(2) +
                  "</v>\n    </stanza>\n    <text-author>" + w.Words(1) +
                  w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size()))) + "</text-author>\n   </poem>\n";
          // One reference in the verse and one in the text-author.
          book.References += 2;
          break;
        case 1:
          text += "   <subtitle>" + w.Words(2) + w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size()))) +
                  "</subtitle>\n";
          ++book.References;
          break;
        case 2:
          text += "   <table>\n    <tr><th>" + w.Words(1) + "</th><td>" + w.Words(1) +
                  w.Reference(dice.Roll(static_cast<unsigned>(w.NoteIds.size()))) + "</td></tr>\n   </table>\n";
          ++book.References;
          break;
        case 3: text += "   <empty-line/>\n"; break;
        default: text += "   " + paragraph(true) + "\n";
      }
    }
    text += "  </section>\n";
  }
  text += " </body>\n";

  // Serves both the notes and the comments, as i runs through NoteIds across both.
  auto noteSection = [&](std::size_t i) {
    std::string section =
        "  <section id=\"" + w.NoteIds[i] + "\">\n   <title><p>" + std::to_string(i + 1) + "</p></title>\n";
    const unsigned blocks = 1 + dice.Roll(3);
    for (unsigned b = 0; b < blocks; ++b) {
      // In books whose notes hold only paragraphs, 1 and 2 fall through to the paragraph branch.
      const unsigned what = dice.Roll(6);
      if (what == 0) {
        section += "   <empty-line/>\n";
      } else if (what == 1 && !notesHoldOnlyParagraphs) {
        section += "   <poem><stanza><v>" + w.Words(3) + "</v><v>" + w.Words(2) + "</v></stanza></poem>\n";
      } else if (what == 2 && !notesHoldOnlyParagraphs) {
        section += "   <cite><p>" + w.Words(4) + "</p><text-author>" + w.Words(1) + "</text-author></cite>\n";
      } else {
        // Notes refer to other notes, and now and then to themselves.
        std::string p = "<p>" + w.Words(2 + dice.Roll(5));
        // About a third of the paragraphs get a reference, a fifth of those to their own note.
        // They are outside the main body, so book.References does not count them.
        if (dice.Chance(35)) p += w.Reference(dice.Chance(20) ? i : dice.Roll(static_cast<unsigned>(w.NoteIds.size())));
        section += "   " + p + " " + w.Words(1) + "</p>\n";
      }
    }
    return section + "  </section>\n";
  };

  text += " <body name=\"notes\">\n  <title><p>Примечания</p></title>\n";
  for (std::size_t i = 0; i < notes; ++i) text += noteSection(i);
  text += " </body>\n";
  if (book.HasComments) {
    text += " <body name=\"comments\">\n";
    for (std::size_t i = notes; i < notes + comments; ++i) text += noteSection(i);
    text += " </body>\n";
  }
  text += "</FictionBook>\n";
  book.Text = std::move(text);
  return book;
}

namespace {

// Canonical XML (inclusive, with comments) of the document, which is freed.
std::string TakeCanonical(xmlDocPtr doc) {
  xmlChar* canonical = nullptr;
  int length = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &canonical);
  // Freed before the length is checked, so the document is released on failure too.
  xmlFreeDoc(doc);
  if (length < 0) throw std::runtime_error("canonical form failed");
  std::string result(reinterpret_cast<const char*>(canonical), static_cast<std::size_t>(length));
  xmlFree(canonical);
  return result;
}

}  // namespace

std::string CanonicalXml(std::string_view text) {
  // The huge option lifts the parser's size and depth limits, which long holder names or deep
  // nesting could reach.
  xmlDocPtr doc =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) throw std::runtime_error("not well-formed: " + std::string(text.substr(0, 200)));
  return TakeCanonical(doc);
}

std::string CanonicalBook(std::string_view bookBytes) {
  xmlDocPtr doc = xmlReadMemory(bookBytes.data(), static_cast<int>(bookBytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) throw std::runtime_error("the book is not well-formed");
  const xmlChar* nameAttribute = reinterpret_cast<const xmlChar*>("name");
  // A std::function because the lambda calls itself: the loop walks the siblings, the recursion
  // goes down to the children.
  std::function<void(xmlNode*)> visit = [&](xmlNode* node) {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>("style"))) {
        xmlChar* value = xmlGetNoNsProp(node, nameAttribute);
        std::string name = value != nullptr ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        // These names belong to styles that store no reference.
        if (name != "notes" && name != "notesbody" && !name.empty()) {
          std::string reference = Base64Decode(name);
          // A trial parse with the messages turned off: a style name that is not a stored
          // reference stays as it is, whereas CanonicalXml would throw on it.
          xmlDocPtr stored = xmlReadMemory(reference.data(), static_cast<int>(reference.size()), nullptr, "UTF-8",
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
          if (stored != nullptr) {
            xmlFreeDoc(stored);
            // Canonical XML sorts namespace declarations and attributes, so two holders that
            // differ only in that order get the same name here.
            std::string shown = "stored:" + CanonicalXml(reference);
            xmlSetProp(node, nameAttribute, reinterpret_cast<const xmlChar*>(shown.c_str()));
          }
        }
      }
      visit(node->children);
    }
  };
  visit(xmlDocGetRootElement(doc));
  return TakeCanonical(doc);
}

std::string CanonicalMainBody(std::string_view bookBytes) {
  xml::Document doc(KeepsBlankText);
  doc.LoadFromBytes(bookBytes);
  // The main body is the first one; notes and comments come after it.
  xml::Node body = doc.Root().FirstChildNamed("body");
  if (!body) throw std::runtime_error("the book has no body");
  return CanonicalXml(body.Markup());
}

}  // namespace inkweave::notes::test
