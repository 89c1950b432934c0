/*
 * Finds out whether members of an archive share bytes by working out the stretch of file that each
 * one takes. MembersOverlap has FindDirectory locate the central directory from the end of the
 * file, walks it with ReadCentralEntry, and turns each entry into an extent with MemberExtent,
 * which also needs the member's local header. The extents are then sorted and neighbours compared.
 * A helper that meets something unreadable returns nullopt, which ends the check with false.
 */
#include "zip/layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sys/file_handle.h"

namespace inkweave::zip {

namespace {

// Signatures as Little reads them: the bytes 50 4b 05 06 in the file give 0x06054b50.
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
// The sizes cover only the fixed part of each record; names, extra fields and comments come on
// top.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraField = 0x0001;
// A 32-bit field holding this value says that the real one is in a Zip64 record or extra field.
constexpr std::uint32_t kUnsetBy32 = 0xFFFFFFFF;

// Starts from the last byte, which is the highest. The caller must make sure that at + width lies
// within bytes. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into
// the value.
std::uint64_t Little(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// An archive open for reading at any offset, for the layout check.
class RandomAccessFile {
 public:
  // A file that does not open has no size, which says enough.
  explicit RandomAccessFile(const std::string& path) {
    if (sys::Result<sys::File> opened = sys::File::OpenForReading(path)) file_ = std::move(opened).Value();
  }

  std::optional<std::uint64_t> Size() const {
    if (!file_.IsOpen()) return std::nullopt;
    sys::Result<sys::FileFacts> facts = file_.Describe();
    if (!facts) return std::nullopt;
    return facts.Value().Size;
  }
  // Exactly size bytes at offset, or nullopt.
  std::optional<std::string> Read(std::uint64_t offset, std::size_t size) const {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    // ReadAt may give less than asked, so reading goes on until all is there; 0 bytes means that
    // the file ended too soon.
    while (done < size) {
      sys::Result<std::size_t> got = file_.ReadAt(bytes.data() + done, size - done, offset + done);
      if (!got || got.Value() == 0) return std::nullopt;
      done += got.Value();
    }
    return bytes;
  }

 private:
  sys::File file_;
};

struct Directory {
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

// The central directory as the end record (or its Zip64 form) gives it.
std::optional<Directory> FindDirectory(const RandomAccessFile& file, std::uint64_t fileSize) {
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndRecordSize + kLongestComment));
  std::optional<std::string> tail = file.Read(fileSize - tailSize, tailSize);
  if (!tail || tail->size() < kEndRecordSize) return std::nullopt;
  // One past the last place where the record fits, as the loop lowers at before each look: a tail
  // of 100 bytes is first tried at 78. The size check above keeps this from wrapping.
  std::size_t at = tail->size() - kEndRecordSize + 1;
  while (at-- > 0) {
    if (Little(*tail, at, 4) == kEndRecordSignature) break;
    if (at == 0) return std::nullopt;
  }
  // The record holds the size (at 12) before the offset (at 16), the reverse of Directory's order.
  Directory directory{Little(*tail, at + 16, 4), Little(*tail, at + 12, 4)};
  const std::uint64_t endRecord = fileSize - tailSize + at;
  if (directory.Offset != kUnsetBy32 && directory.Size != kUnsetBy32) return directory;
  // The Zip64 locator stands directly before the end record and holds, at 8, the offset of the
  // Zip64 end record.
  if (endRecord < kZip64LocatorSize) return std::nullopt;
  std::optional<std::string> locator = file.Read(endRecord - kZip64LocatorSize, kZip64LocatorSize);
  if (!locator || Little(*locator, 0, 4) != kZip64LocatorSignature) return std::nullopt;
  std::optional<std::string> record = file.Read(Little(*locator, 8, 8), 56);
  if (!record || Little(*record, 0, 4) != kZip64EndRecordSignature) return std::nullopt;
  return Directory{Little(*record, 48, 8), Little(*record, 40, 8)};
}

// The bytes one member's data takes in the file: from its local header to
// the end of its compressed data.
struct Extent {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;
};

// A central directory entry's compressed size and local header offset, with
// their Zip64 forms from the extra field where the entry says so.
struct CentralEntry {
  std::uint64_t CompressedSize = 0;
  std::uint64_t LocalOffset = 0;
  std::size_t Length = 0;  // of the whole entry
};

std::optional<CentralEntry> ReadCentralEntry(std::string_view directory, std::size_t at) {
  // The length test must come first, since Little does not check bounds.
  if (at + kCentralHeaderSize > directory.size() || Little(directory, at, 4) != kCentralHeaderSignature) {
    return std::nullopt;
  }
  const std::size_t nameLength = Little(directory, at + 28, 2);
  const std::size_t extraLength = Little(directory, at + 30, 2);
  const std::size_t commentLength = Little(directory, at + 32, 2);
  CentralEntry entry{Little(directory, at + 20, 4), Little(directory, at + 42, 4),
                     kCentralHeaderSize + nameLength + extraLength + commentLength};
  if (at + entry.Length > directory.size()) return std::nullopt;
  // The uncompressed size is not used itself, but when it is unset here its Zip64 value comes
  // first in the extra field and must be stepped over.
  const bool uncompressedUnset = Little(directory, at + 24, 4) == kUnsetBy32;
  std::string_view extra = directory.substr(at + kCentralHeaderSize + nameLength, extraLength);
  for (std::size_t field = 0; field + 4 <= extra.size();) {
    const std::size_t size = Little(extra, field + 2, 2);
    if (Little(extra, field, 2) == kZip64ExtraField) {
      // The values present, in this order: uncompressed size, compressed size, offset.
      std::size_t value = field + 4;
      // With all three values unset, the compressed size is at field + 12 and the offset at field
      // + 20; with only the offset unset, it is at field + 4.
      if (uncompressedUnset) value += 8;
      // A value must fit both the field's stated size and the extra data; otherwise the entry
      // keeps its 32-bit marker.
      if (entry.CompressedSize == kUnsetBy32 && value + 8 <= field + 4 + size && value + 8 <= extra.size()) {
        entry.CompressedSize = Little(extra, value, 8);
        value += 8;
      }
      if (entry.LocalOffset == kUnsetBy32 && value + 8 <= field + 4 + size && value + 8 <= extra.size()) {
        entry.LocalOffset = Little(extra, value, 8);
      }
    }
    // Moves on by at least 4 even for an empty field, so the loop ends.
    field += 4 + size;
  }
  return entry;
}

std::optional<Extent> MemberExtent(const RandomAccessFile& file, const CentralEntry& entry) {
  std::optional<std::string> local = file.Read(entry.LocalOffset, kLocalHeaderSize);
  if (!local || Little(*local, 0, 4) != kLocalHeaderSignature) return std::nullopt;
  // The lengths come from the local header because its extra data can differ from the central
  // entry's. A header at 1000 with a name of 9 and extra data of 28 puts the data at 1067; 500
  // compressed bytes then end at 1567, exclusive.
  const std::uint64_t dataStart = entry.LocalOffset + kLocalHeaderSize + Little(*local, 26, 2) + Little(*local, 28, 2);
  return Extent{entry.LocalOffset, dataStart + entry.CompressedSize};
}

}  // namespace

bool MembersOverlap(const std::string& path) {
  RandomAccessFile file(path);
  std::optional<std::uint64_t> fileSize = file.Size();
  if (!fileSize) return false;
  std::optional<Directory> where = FindDirectory(file, *fileSize);
  // Testing the offset first keeps the subtraction from wrapping, and comparing this way avoids a
  // sum that could overflow. It also limits the read below to the size of the file.
  if (!where || where->Offset > *fileSize || where->Size > *fileSize - where->Offset) return false;
  std::optional<std::string> directory = file.Read(where->Offset, static_cast<std::size_t>(where->Size));
  if (!directory) return false;
  std::vector<Extent> extents;
  // Each entry is at least 46 bytes long, so at moves forward. An empty directory leaves no
  // extents and gives false.
  for (std::size_t at = 0; at < directory->size();) {
    std::optional<CentralEntry> entry = ReadCentralEntry(*directory, at);
    if (!entry) return false;
    std::optional<Extent> extent = MemberExtent(file, *entry);
    if (!extent) return false;
    extents.push_back(*extent);
    at += entry->Length;
  }
  // Once sorted by start, neighbours are enough: if a later extent starts before this one ends, so
  // does the next. For 0-100, 50-60 and 70-80, the first pair already shows it.
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.Start < b.Start; });
  for (std::size_t i = 1; i < extents.size(); ++i) {
    // Members that merely touch, one ending at 1567 and the next starting there, do not overlap.
    if (extents[i].Start < extents[i - 1].End) return true;
  }
  return false;
}

}  // namespace inkweave::zip
