#include "zip/open.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "sys/file_descriptor.h"
#include "sys/fs.h"
#include "zip/names.h"

namespace inkweave::zip {

namespace {

constexpr char kIncomplete[] = "Incomplete Zip File";
constexpr char kBadZip[] = "Not a valid zip file!";

// The end record is 22 bytes and may be followed by a comment of up to
// 65535 bytes, so it starts within the last 65557 bytes of the file.
bool HasEndRecord(const std::string& path) {
  constexpr size_t kRecord = 22;
  constexpr size_t kSearch = kRecord + 0xFFFF;
  fs::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return false;
  off_t size = ::lseek(file.Get(), 0, SEEK_END);
  std::vector<char> tail(size > 0 ? std::min<size_t>(static_cast<size_t>(size), kSearch) : 0);
  ssize_t got =
      tail.empty() ? 0 : ::pread(file.Get(), tail.data(), tail.size(), size - static_cast<off_t>(tail.size()));
  if (got != static_cast<ssize_t>(tail.size()) || tail.size() < kRecord) return false;
  static constexpr std::string_view kSignature("PK\x05\x06", 4);
  std::string_view text(tail.data(), tail.size() - kRecord + kSignature.size());
  return text.rfind(kSignature) != std::string_view::npos;
}

// The archive entry says it was made on a Unix system.
bool MadeOnUnix(zip_t* archive, std::uint64_t index) {
  std::uint8_t system = 0;
  std::uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX;
}

}  // namespace

[[noreturn]] void RaiseZipError(const std::string& path, const zip_error_t& error) {
  auto& mutableError = const_cast<zip_error_t&>(error);  // libzip's getters are not const-correct
  int code = zip_error_code_zip(&mutableError);
  int system = zip_error_code_system(&mutableError);
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
      if (!HasEndRecord(path)) throw IncompleteZipError(kIncomplete);
      throw BadZipError(kBadZip);
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: throw BadZipError(kBadZip);
    case ZIP_ER_NOENT: throw IoError(fs::SystemErrorText(ENOENT));
    case ZIP_ER_MEMORY: throw OutOfMemoryError(zip_error_strerror(&mutableError));
    default: break;
  }
  if (zip_error_system_type(&mutableError) == ZIP_ET_SYS && system != 0) {
    throw IoError(fs::SystemErrorText(system));
  }
  throw BadZipError(zip_error_strerror(&mutableError));
}

[[noreturn]] void RaiseZipError(const std::string& path, int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  RaiseAndFinishZipError(path, error);
}

[[noreturn]] void RaiseAndFinishZipError(const std::string& path, zip_error_t& error) {
  try {
    RaiseZipError(path, error);
  } catch (...) {
    zip_error_fini(&error);
    throw;
  }
}

ArchivePtr OpenArchive(const std::string& path, int flags) {
  // libzip reports a folder as an unsupported operation; the system's word is clearer.
  if (fs::FolderExists(path)) throw IoError(fs::SystemErrorText(EISDIR));
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (archive == nullptr) RaiseZipError(path, code);
  return ArchivePtr(archive);
}

std::string StoredName(zip_t* archive, std::uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) throw BadZipError(zip_strerror(archive));
  // libzip hands out the raw bytes under the strict reading when it knows the
  // name is UTF-8 (the flag, or a Unicode path field it has checked); for any
  // other non-ASCII name the strict reading is a CP437 conversion, so differs.
  const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  if (strict == nullptr || std::strcmp(raw, strict) == 0) return raw;
  // Zip tools on Unix store names in the system's encoding, UTF-8 today,
  // without the flag; DOS and Windows tools store the OEM code page. A CP866
  // name is almost never valid UTF-8 (a capital letter is a stray
  // continuation byte), so the two readings only meet on names that are.
  if (MadeOnUnix(archive, index) && IsValidUtf8(raw)) return raw;
  return Cp866ToUtf8(raw);
}

}  // namespace inkweave::zip
