/*
 * Walks the children of a title-info element once, in document order, and gathers authors, title
 * and series into the caller's BookFacts. The facts also carry the state between children: the
 * author count and the series name decide whether a later author or sequence is still taken.
 */
#include "book/title_info.h"

#include <string_view>

#include "core/text.h"

namespace inkweave {

namespace {

constexpr int kAuthorSlots = 3;

// The text of the first child of that name, when that child is a text
// element; nullopt otherwise.
std::optional<std::string> ChildText(xml::Node parent, std::string_view name) {
  xml::Node child = parent.FirstChildNamed(name);
  if (!child || !child.IsTextElement()) return std::nullopt;
  return child.Value().value_or(std::string());
}

void ReadAuthor(xml::Node author, BookFacts& facts) {
  // AuthorCount is also the next free slot, so this check keeps the index below within 0 to 2. An
  // author without a name uses up no slot.
  if (facts.AuthorCount >= kAuthorSlots) return;
  std::string name = AuthorDisplayName(author);
  if (name.empty()) return;
  facts.Authors[facts.AuthorCount] = std::move(name);
  ++facts.AuthorCount;
}

void ReadSequence(xml::Node sequence, BookFacts& facts) {
  if (!facts.SeriesName.empty()) return;
  if (sequence.HasAttribute("name")) facts.SeriesName = sequence.AttributeValue("name").value_or(std::string());
  if (sequence.HasAttribute("number")) {
    facts.SeriesNumber = sequence.AttributeValue("number").value_or(std::string());
  }
}

}  // namespace

std::string AuthorDisplayName(xml::Node author) {
  std::string name = ChildText(author, "last-name").value_or(std::string());  // kept untrimmed
  for (std::string_view part : {"first-name", "middle-name"}) {
    if (std::optional<std::string> text = ChildText(author, part)) {
      name.append(" ").append(*text);
      // Trimming after each part drops the joining space when a side is empty: no last name and
      // the first name "Lev" give " Lev", then "Lev".
      name = std::string(TrimBlanks(name));
    }
  }
  if (name.empty()) {
    if (std::optional<std::string> nickname = ChildText(author, "nickname")) name = std::string(TrimBlanks(*nickname));
  }
  return name;
}

void ReadTitleInfo(xml::Node titleInfo, BookFacts& facts) {
  for (xml::Node child = titleInfo.FirstChild(); child; child = child.NextSibling()) {
    if (child.HasName("author")) {
      ReadAuthor(child, facts);
    } else if (child.HasName("book-title")) {
      if (child.IsTextElement()) facts.BookTitle = child.Value().value_or(std::string());
    } else if (child.HasName("sequence")) {
      ReadSequence(child, facts);
    }
  }
}

}  // namespace inkweave
