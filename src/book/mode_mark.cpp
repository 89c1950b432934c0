/*
 * Recognises, reads and writes the element that records the note mode. IsModeMark and
 * AppendModeMark use the same name, attribute and type constants, so a mark that is written is
 * found again; its number goes out through std::to_string and comes back through ReadModeNumber.
 */
#include "book/mode_mark.h"

#include <cstdint>
#include <limits>
#include <string>

#include "base/exceptions.h"
#include "book/texts.h"

namespace inkweave {

namespace {

constexpr std::string_view kMarkName = "custom-info";
constexpr std::string_view kMarkAttribute = "info-type";
constexpr std::string_view kMarkType = "unnoted";
constexpr std::string_view kOutputName = "output";

[[noreturn]] void NotAnInteger(std::string_view text) { throw NumberFormatError(texts::NotAnInteger(text)); }

}  // namespace

bool IsModeMark(xml::Node node) {
  if (!node.HasName(kMarkName)) return false;
  std::optional<std::string> type = node.AttributeValue(kMarkAttribute);
  return type && *type == kMarkType && node.IsTextElement();
}

int ReadModeNumber(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // Catches an empty text and a lone minus sign, which would pass the loop below untouched and
  // read as 0.
  if (digits.empty()) NotAnInteger(text);
  // The magnitude may reach 2^31 for a negative number.
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') NotAnInteger(text);
    value = value * 10 + (c - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is:
    // "2147483648" is refused, "-2147483648" is taken.
    if (value > limit) NotAnInteger(text);
  }
  return static_cast<int>(negative ? -value : value);
}

// A mark without a value is read as an empty text and so raises.
int ModeOfMark(xml::Node mark) { return ReadModeNumber(mark.Value().value_or(std::string())); }

void AppendModeMark(xml::Document& book, xml::Node description, std::string_view namespaceUri, int mode) {
  xml::NewNode mark = book.CreateElement(kMarkName, namespaceUri);
  mark.Get().SetAttribute(kMarkAttribute, kMarkType);
  mark.Get().SetValue(std::to_string(mode));
  // The description's "output" elements must come last, so the mark goes
  // before the first of them to keep the book valid.
  if (xml::Node output = description.FirstChildNamed(kOutputName)) {
    output.InsertBefore(std::move(mark));
  } else {
    description.AppendChild(std::move(mark));
  }
}

}  // namespace inkweave
