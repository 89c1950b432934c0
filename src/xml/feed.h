// Serves a text to the parser in pieces, from memory or from an open file,
// and looks at each piece before the parser does: a start tag with more
// attributes and namespace declarations than any book has stops the text
// there, before libxml2's duplicate check, whose time grows with the square
// of their number. Not for use outside src/xml/.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sys/file_handle.h"

namespace inkweave::xml::detail {

// No real element has more than a handful; 10,000 are checked in a fraction
// of a second.
constexpr std::size_t kMaxAttributesPerTag = 10000;

class TextFeed {
 public:
  // The head already read, then the rest of the file, if there is one.
  TextFeed(std::string_view head, sys::File* file, bool utf16, bool bigEndian);

  // The parser's read callback: up to `length` bytes, 0 at the end, -1 on a
  // failure (a read error, or a tag over the bound).
  int Read(char* buffer, int length) noexcept;

  // Why reading the file failed, if it did.
  const std::optional<sys::SystemError>& ReadError() const { return readError_; }
  bool TagOverBound() const { return overBound_; }
  // The line of the tag over the bound.
  int TagLine() const { return tagLine_; }

 private:
  bool ReadAhead() noexcept;
  void Scan(const char* bytes, std::size_t size) noexcept;
  std::size_t BytesToSkip(const char* bytes, std::size_t size) const noexcept;
  void ScanUnit(unsigned unit) noexcept;

  static constexpr std::size_t kReadAhead = 64 * 1024;
  std::string_view head_;
  std::size_t served_ = 0;
  sys::File* file_;
  std::unique_ptr<char[]> ahead_;  // what was read from file_ and not yet served
  std::size_t aheadStart_ = 0;
  std::size_t aheadEnd_ = 0;
  std::optional<sys::SystemError> readError_;
  // The scan: code units of one or two bytes; where it stands.
  std::size_t width_;
  bool bigEndian_;
  unsigned pendingByte_ = 0;
  bool havePending_ = false;
  enum class Where { Text, TagStart, Tag, Other } where_ = Where::Text;
  unsigned quote_ = 0;
  std::size_t equals_ = 0;
  int line_ = 1;
  int tagStartLine_ = 1;
  bool overBound_ = false;
  int tagLine_ = 0;
};

}  // namespace inkweave::xml::detail
