// The zip archive layer: unpacking input archives into a folder, and putting
// one file into an output archive. Paths and names are UTF-8; failures raise
// EIncompleteZip, EBadZipFile or EInOutError (platform/exceptions.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace inkweave::zip {

// No book is this large, and header sizes can lie: a member whose data grows
// past it stops the extraction.
inline constexpr std::uint64_t kMemberSizeLimit = std::uint64_t{1} << 30;

// Asked when a member's bare name is already taken in the destination folder:
// true replaces the file there, false skips the member.
using ReplaceQuestion = std::function<bool(const std::string& bareName)>;

struct ExtractSettings {
  // Members whose whole stored path matches this shell wildcard ("*" takes
  // "/" too, letters compared without case) are extracted.
  std::string mask = "*.*";
  // Empty: every clash is answered yes.
  ReplaceQuestion replaceExisting;
  std::uint64_t memberSizeLimit = kMemberSizeLimit;
};

// Unpacks the archive into folder, which exists. Every selected member is
// written straight into folder under its bare name (no folders are made), with
// its stored modification time and permission bits (a read-only member stays
// read-only). Skipped: folder entries, encrypted members, symbolic links,
// pipes, devices and other non-regular files, and names that leave nothing to
// write ("", ".", ".."). Both "/" and "\" count as folder delimiters in stored
// paths, so nothing is written outside folder. A member that fails (bad data, a
// CRC error, the size limit, a write error) is deleted before the exception
// goes on; members written before it stay. Returns the number of files written.
int ExtractArchive(const std::string& archivePath, const std::string& folder, const ExtractSettings& settings = {});

enum class AddOutcome {
  Added,          // the archive had no member of that name (or did not exist)
  Replaced,       // the stored member was older and was replaced
  KeptStoredOne,  // the stored member was as new or newer: nothing changed
};

// Puts the file into the archive at archivePath under its bare name, deflated
// at level 6. A missing archive is created. An existing one is updated: a
// member of the same name is replaced only when the file is newer than it at
// the two-second resolution of zip times, and every other member stays. The
// name is stored in CP866 without the UTF-8 flag when it can be, and in UTF-8
// with the flag otherwise. The archive is written under a temporary name and
// renamed into place, so a failure leaves an existing archive as it was.
AddOutcome AddFileToArchive(const std::string& archivePath, const std::string& filePath);

}  // namespace inkweave::zip
