// Archives for the zip tests, written and read back with Python's zipfile,
// so the tests never check the program's zip code with itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inkweave::test {

struct ZipMember {
  ZipMember(std::string name, std::string data) : Name(std::move(name)), Data(std::move(data)) {}
  // Stores these bytes as the name, without the UTF-8 flag (for example CP866).
  ZipMember& Raw(std::string bytes) { return RawName = std::move(bytes), *this; }
  // With Raw: adds an Info-ZIP Unicode path field that carries the UTF-8 name.
  ZipMember& UnicodePathField() { return HasUnicodePathField = true, *this; }
  // Unix type and permission bits; 0 makes a DOS entry.
  ZipMember& Mode(unsigned mode) { return UnixMode = mode, *this; }
  ZipMember& Dos(unsigned attributes) { return UnixMode = 0, DosAttributes = attributes, *this; }
  ZipMember& Time(std::array<int, 6> time) { return DateTime = time, *this; }
  ZipMember& Stored() { return Deflated = false, *this; }
  // The data is Data this many times over, put together by Python: a large
  // member costs the test no memory.
  ZipMember& Repeated(std::size_t times) { return Times = times, *this; }
  // Declares this size in both headers, whatever the data holds.
  ZipMember& Declaring(std::uint32_t size) { return DeclaredSize = size, *this; }

  std::string Name;  // UTF-8; zipfile flags every non-ASCII name as UTF-8
  std::string Data;
  std::optional<std::string> RawName;
  bool HasUnicodePathField = false;
  unsigned UnixMode = 0100644;
  unsigned DosAttributes = 0;  // low byte of the external attributes
  std::array<int, 6> DateTime{2021, 3, 14, 15, 9, 26};
  bool Deflated = true;
  std::size_t Times = 1;
  std::optional<std::uint32_t> DeclaredSize;
};

// Writes a new archive at path with the members in order.
void WriteZip(const std::string& path, const std::vector<ZipMember>& members);

struct ZipEntry {
  std::string StoredName;  // the bytes as stored
  bool Utf8Flag = false;
  int CompressType = 0;  // 0 stored, 8 deflated
  std::array<int, 6> DateTime{};
  std::string Data;
};

// Every member of the archive as zipfile reads it; fails the test when the
// archive cannot be read or a member fails its CRC check.
std::vector<ZipEntry> ReadZip(const std::string& path);

// CP866 bytes of a UTF-8 text, computed by Python's codec.
std::string PythonCp866(const std::string& utf8);

// Runs a Python program; fails the test with its error output when it fails.
// Returns what it printed.
std::string RunPython(const std::string& program);

// A small UTF-8 book with one note and the given title and author.
std::string SmallBook(const std::string& title, const std::string& firstName = "Anna",
                      const std::string& lastName = "Tester");

}  // namespace inkweave::test
