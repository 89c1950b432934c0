// What reading and updating an archive share: opening it, turning libzip's
// errors into the program's exceptions, and reading member names.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>

namespace inkweave::zip {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open archive; dropping it discards every change.
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens the archive for reading with libzip's open flags (ZIP_RDONLY,
// ZIP_CHECKCONS...); libzip reads it through a file the program opened.
// Raises as RaiseZipError does; a file that cannot be opened, or a folder,
// raises IoError with the system's text.
ArchivePtr OpenArchive(const std::string& path, int flags);

// The program's text for a libzip error, by its code (and the system's or
// zlib's code beside it): the same with every libzip release.
std::string ErrorText(int code, int system = 0);
std::string ErrorText(const zip_error_t& error);

// Raises the exception for a libzip error met on the archive at path:
//  - no end record (not an archive, or cut short): IncompleteZipError "Incomplete Zip File";
//  - an end record, but a damaged directory or member (CRC, bad data): BadZipError
//    "Not a valid zip file!";
//  - a failed system call: IoError with the system's text;
//  - anything else: BadZipError with ErrorText.
[[noreturn]] void RaiseZipError(const std::string& path, const zip_error_t& error);
// The same for an error code as zip_open reports it.
[[noreturn]] void RaiseZipError(const std::string& path, int code);
// The same for an error of the caller's, which is finished (zip_error_fini) on the way.
[[noreturn]] void RaiseAndFinishZipError(const std::string& path, zip_error_t& error);

// The member's stored path as UTF-8: a name flagged as UTF-8 (or carried by
// an Info-ZIP Unicode path field) as it is, any other name read as CP866.
std::string StoredName(zip_t* archive, std::uint64_t index);

}  // namespace inkweave::zip
