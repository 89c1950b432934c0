#include "zip/open.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "sys/error.h"
#include "sys/file_handle.h"
#include "sys/fs.h"
#include "zip/file_pair.h"
#include "zip/names.h"

namespace inkweave::zip {

namespace {

constexpr char kIncomplete[] = "Incomplete Zip File";
constexpr char kBadZip[] = "Not a valid zip file!";

// What the program says for each of libzip's error codes: libzip 1.7's
// words, which later releases changed for some errors (adding details to a
// damaged archive's, say) and which name codes those releases added by the
// older code of the same meaning. A system error adds the system's text, a
// zlib error zlib's, as libzip has always done.
enum class Kind { Plain, System, Zlib };
struct ErrorWording {
  int Code;
  const char* Text;
  Kind Adds;
};
constexpr ErrorWording kErrorWordings[] = {
    {ZIP_ER_OK, "No error", Kind::Plain},
    {ZIP_ER_MULTIDISK, "Multi-disk zip archives not supported", Kind::Plain},
    {ZIP_ER_RENAME, "Renaming temporary file failed", Kind::System},
    {ZIP_ER_CLOSE, "Closing zip archive failed", Kind::System},
    {ZIP_ER_SEEK, "Seek error", Kind::System},
    {ZIP_ER_READ, "Read error", Kind::System},
    {ZIP_ER_WRITE, "Write error", Kind::System},
    {ZIP_ER_CRC, "CRC error", Kind::Plain},
    {ZIP_ER_ZIPCLOSED, "Containing zip archive was closed", Kind::Plain},
    {ZIP_ER_NOENT, "No such file", Kind::Plain},
    {ZIP_ER_EXISTS, "File already exists", Kind::Plain},
    {ZIP_ER_OPEN, "Can't open file", Kind::System},
    {ZIP_ER_TMPOPEN, "Failure to create temporary file", Kind::System},
    {ZIP_ER_ZLIB, "Zlib error", Kind::Zlib},
    {ZIP_ER_MEMORY, "Malloc failure", Kind::Plain},
    {ZIP_ER_CHANGED, "Entry has been changed", Kind::Plain},
    {ZIP_ER_COMPNOTSUPP, "Compression method not supported", Kind::Plain},
    {ZIP_ER_EOF, "Premature end of file", Kind::Plain},
    {ZIP_ER_INVAL, "Invalid argument", Kind::Plain},
    {ZIP_ER_NOZIP, "Not a zip archive", Kind::Plain},
    {ZIP_ER_INTERNAL, "Internal error", Kind::Plain},
    {ZIP_ER_INCONS, "Zip archive inconsistent", Kind::Plain},
    {ZIP_ER_REMOVE, "Can't remove file", Kind::System},
    {ZIP_ER_DELETED, "Entry has been deleted", Kind::Plain},
    {ZIP_ER_ENCRNOTSUPP, "Encryption method not supported", Kind::Plain},
    {ZIP_ER_RDONLY, "Read-only archive", Kind::Plain},
    {ZIP_ER_NOPASSWD, "No password provided", Kind::Plain},
    {ZIP_ER_WRONGPASSWD, "Wrong password provided", Kind::Plain},
    {ZIP_ER_OPNOTSUPP, "Operation not supported", Kind::Plain},
    {ZIP_ER_INUSE, "Resource still in use", Kind::Plain},
    {ZIP_ER_TELL, "Tell error", Kind::System},
    {ZIP_ER_COMPRESSED_DATA, "Compressed data invalid", Kind::Plain},
    {ZIP_ER_CANCELLED, "Operation cancelled", Kind::Plain},
#ifdef ZIP_ER_DATA_LENGTH
    {ZIP_ER_DATA_LENGTH, "Zip archive inconsistent", Kind::Plain},
#endif
#ifdef ZIP_ER_NOT_ALLOWED
    {ZIP_ER_NOT_ALLOWED, "Operation not supported", Kind::Plain},
#endif
#ifdef ZIP_ER_TRUNCATED_ZIP
    {ZIP_ER_TRUNCATED_ZIP, "Not a zip archive", Kind::Plain},
#endif
};

// The end record is 22 bytes and may be followed by a comment of up to
// 65535 bytes, so it starts within the last 65557 bytes of the file.
bool HasEndRecord(const std::string& path) {
  constexpr size_t kRecord = 22;
  constexpr size_t kSearch = kRecord + 0xFFFF;
  sys::Result<sys::File> file = sys::File::OpenForReading(path);
  if (!file) return false;
  sys::Result<sys::FileFacts> facts = file.Value().Describe();
  if (!facts) return false;
  const std::uint64_t size = facts.Value().Size;
  std::vector<char> tail(std::min<std::uint64_t>(size, kSearch));
  if (tail.size() < kRecord) return false;
  sys::Result<std::size_t> got = file.Value().ReadAt(tail.data(), tail.size(), size - tail.size());
  if (!got || got.Value() != tail.size()) return false;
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

std::string ErrorText(int code, int system) {
  for (const ErrorWording& wording : kErrorWordings) {
    if (wording.Code != code) continue;
    std::string text = wording.Text;
    if (wording.Adds == Kind::System) text.append(": ").append(sys::SystemError::FromLibraryCode(system).Message());
    if (wording.Adds == Kind::Zlib) text.append(": ").append(zError(system));
    return text;
  }
  return "Unknown error " + std::to_string(code);
}

std::string ErrorText(const zip_error_t& error) {
  auto& mutableError = const_cast<zip_error_t&>(error);  // libzip's getters are not const-correct
  return ErrorText(zip_error_code_zip(&mutableError), zip_error_code_system(&mutableError));
}

[[noreturn]] void RaiseZipError(const std::string& path, const zip_error_t& error) {
  auto& mutableError = const_cast<zip_error_t&>(error);  // libzip's getters are not const-correct
  int code = zip_error_code_zip(&mutableError);
  int system = zip_error_code_system(&mutableError);
  switch (code) {
#ifdef ZIP_ER_TRUNCATED_ZIP
    case ZIP_ER_TRUNCATED_ZIP:  // libzip 1.11's word for some archives that it took for none before
#endif
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
      if (!HasEndRecord(path)) throw IncompleteZipError(kIncomplete);
      throw BadZipError(kBadZip);
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: throw BadZipError(kBadZip);
    case ZIP_ER_NOENT: sys::SystemError(sys::ErrorKind::NotFound).Raise();
    case ZIP_ER_MEMORY: throw OutOfMemoryError(ErrorText(error));
    default: break;
  }
  if (zip_error_system_type(&mutableError) == ZIP_ET_SYS && system != 0) {
    sys::SystemError::FromLibraryCode(system).Raise();
  }
  throw BadZipError(ErrorText(error));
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
  if (sys::FolderExists(path)) sys::SystemError(sys::ErrorKind::IsAFolder).Raise();
  sys::Result<sys::File> file = sys::File::OpenForReading(path);
  if (!file) file.Error().Raise();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = FilePairSource::CreateReading(std::move(file).Value(), &error);
  if (source == nullptr) RaiseAndFinishZipError(path, error);
  zip_t* archive = zip_open_from_source(source, flags, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    RaiseAndFinishZipError(path, error);
  }
  zip_error_fini(&error);
  return ArchivePtr(archive);
}

std::string StoredName(zip_t* archive, std::uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) throw BadZipError(ErrorText(*zip_get_error(archive)));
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
