// The parser's input, piece by piece, with the bound on attributes per tag.
#include "xml/feed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "xml/scan.h"

namespace inkweave::xml::detail {

TextFeed::TextFeed(std::string_view head, sys::File* file, bool utf16, bool bigEndian)
    : head_(head), file_(file), width_(utf16 ? 2 : 1), bigEndian_(bigEndian) {}

int TextFeed::Read(char* buffer, int length) noexcept {
  if (length <= 0 || overBound_) return overBound_ ? -1 : 0;
  int got = 0;
  if (served_ < head_.size()) {
    std::size_t count = std::min(static_cast<std::size_t>(length), head_.size() - served_);
    std::memcpy(buffer, head_.data() + served_, count);
    served_ += count;
    got = static_cast<int>(count);
  } else if (file_ != nullptr) {
    if (aheadStart_ == aheadEnd_ && !ReadAhead()) return -1;
    std::size_t count = std::min(static_cast<std::size_t>(length), aheadEnd_ - aheadStart_);
    std::memcpy(buffer, ahead_.get() + aheadStart_, count);
    aheadStart_ += count;
    got = static_cast<int>(count);
  }
  Scan(buffer, static_cast<std::size_t>(got));
  return overBound_ ? -1 : got;
}

// The parser asks for a few kilobytes at a time; the file is read in larger
// pieces, with fewer system calls.
bool TextFeed::ReadAhead() noexcept {
  if (!ahead_) ahead_.reset(new (std::nothrow) char[kReadAhead]);
  if (!ahead_) {
    readError_ = sys::SystemError(sys::ErrorKind::NoMemory);
    return false;
  }
  sys::Result<std::size_t> read = file_->ReadSome(ahead_.get(), kReadAhead);
  if (!read) {
    readError_ = read.Error();
    return false;
  }
  aheadStart_ = 0;
  aheadEnd_ = read.Value();
  return true;
}

// Counts "=" outside quotes in each start tag, and "\n" everywhere for the
// line of a bad tag. Single bytes are passed over many at a step up to the
// next one that matters where the text stands; 16-bit units one at a time.
void TextFeed::Scan(const char* bytes, std::size_t size) noexcept {
  std::size_t at = 0;
  while (at < size && !overBound_) {
    if (width_ == 1) {
      at += BytesToSkip(bytes + at, size - at);
      if (at < size) ScanUnit(static_cast<unsigned char>(bytes[at++]));
      continue;
    }
    unsigned byte = static_cast<unsigned char>(bytes[at++]);
    if (!havePending_) {
      pendingByte_ = byte;
      havePending_ = true;
      continue;
    }
    havePending_ = false;
    ScanUnit(bigEndian_ ? (pendingByte_ << 8) | byte : (byte << 8) | pendingByte_);
  }
}

// How many of the bytes ScanUnit would pass over without a change.
std::size_t TextFeed::BytesToSkip(const char* bytes, std::size_t size) const noexcept {
  switch (where_) {
    case Where::Text: return FindAnyOf<'<', '\n'>(bytes, size);
    case Where::Other: return FindAnyOf<'>', '\n'>(bytes, size);
    case Where::Tag:
      if (quote_ == '"') return FindAnyOf<'"', '\n'>(bytes, size);
      if (quote_ == '\'') return FindAnyOf<'\'', '\n'>(bytes, size);
      return FindAnyOf<'"', '\'', '>', '=', '\n'>(bytes, size);
    case Where::TagStart: break;
  }
  return 0;
}

void TextFeed::ScanUnit(unsigned unit) noexcept {
  if (unit == '\n') ++line_;
  switch (where_) {
    case Where::Text:
      if (unit == '<') where_ = Where::TagStart;
      return;
    case Where::TagStart:
      // End tags, comments, declarations and instructions carry no attributes.
      where_ = unit == '/' || unit == '!' || unit == '?' ? Where::Other : Where::Tag;
      equals_ = 0;
      quote_ = 0;
      tagStartLine_ = line_;
      return;
    case Where::Other:
      if (unit == '>') where_ = Where::Text;
      return;
    case Where::Tag:
      if (quote_ != 0) {
        if (unit == quote_) quote_ = 0;
      } else if (unit == '"' || unit == '\'') {
        quote_ = unit;
      } else if (unit == '>') {
        where_ = Where::Text;
      } else if (unit == '=' && ++equals_ > kMaxAttributesPerTag) {
        overBound_ = true;
        tagLine_ = tagStartLine_;
      }
      return;
  }
}

}  // namespace inkweave::xml::detail
