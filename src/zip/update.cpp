#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "base/exceptions.h"
#include "sys/atomic_file.h"
#include "sys/file_handle.h"
#include "sys/temporary_file.h"
#include "zip/archive.h"
#include "zip/file_pair.h"
#include "zip/names.h"
#include "zip/open.h"

namespace inkweave::zip {

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

struct SourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::optional<zip_uint64_t> FindMember(zip_t* archive, const std::string& name) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (StoredName(archive, static_cast<zip_uint64_t>(i)) == name) return static_cast<zip_uint64_t>(i);
  }
  return std::nullopt;
}

// How libzip is to store a new member's name: an ASCII name as it is,
// without the UTF-8 flag; any other UTF-8 name with the flag (bit 11), so
// that every tool reads it as the UTF-8 it is. Bytes that are not UTF-8 (a
// file name in some 8-bit code page) go as they are, without the flag.
zip_flags_t NameFlags(const std::string& name) {
  if (!IsAscii(name) && IsValidUtf8(name)) return ZIP_FL_ENC_UTF_8;
  return ZIP_FL_ENC_GUESS;
}

void Check(const std::string& archivePath, zip_t* archive, bool ok) {
  if (!ok) RaiseZipError(archivePath, *zip_get_error(archive));
}

// The archive as it is, open for reading, or no file when there is none. A
// symbolic link at archivePath is not followed: the new archive replaces the
// link, and the file it leads to is neither read nor written.
sys::File OpenExisting(const std::string& archivePath) {
  sys::Result<sys::File> archive = sys::File::OpenForReading(archivePath, sys::Links::Refuse);
  if (!archive) {
    const sys::ErrorKind kind = archive.Error().Kind();
    if (kind == sys::ErrorKind::NotFound || kind == sys::ErrorKind::TooManyLinks) return sys::File();
    archive.Error().Raise();
  }
  if (sys::Result<sys::FileFacts> existing = archive.Value().Describe(); !existing) {
    existing.Error().Raise();
  } else if (existing.Value().Folder) {
    sys::SystemError(sys::ErrorKind::IsAFolder).Raise();
  }
  return std::move(archive).Value();
}

// The archive opened on files: read from the one, its update written into the other.
ArchivePtr OpenForUpdate(const std::string& archivePath, FilePairSource& files) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFreer> source(files.Create(&error));
  zip_t* archive = source ? zip_open_from_source(source.get(), ZIP_CREATE, &error) : nullptr;
  if (archive == nullptr) RaiseAndFinishZipError(archivePath, error);
  static_cast<void>(source.release());  // the archive's now
  zip_error_fini(&error);
  return ArchivePtr(archive);
}

// A source for the first member of an archive held in memory, taken as it
// is stored (deflated), so that it is not packed again.
zip_source_t* PackedMemberSource(const std::string& archivePath, zip_t* target, zip_t* packed) {
// libzip 1.10 replaced zip_source_zip, which copies a whole member as stored,
// with a call that asks for the stored form by flag.
#if LIBZIP_VERSION_MAJOR > 1 || (LIBZIP_VERSION_MAJOR == 1 && LIBZIP_VERSION_MINOR >= 10)
  zip_source_t* source = zip_source_zip_file(target, packed, 0, ZIP_FL_COMPRESSED, 0, -1, nullptr);
#else
  zip_source_t* source = zip_source_zip(target, packed, 0, 0, 0, -1);
#endif
  Check(archivePath, target, source != nullptr);
  return source;
}

// Puts source into the open archive under name: a member of that name is
// replaced, otherwise a new one is added.
AddOutcome PutMember(const std::string& archivePath, zip_t* za, const std::string& name, zip_source_t* source,
                     std::time_t modified) {
  std::optional<zip_uint64_t> index = FindMember(za, name);
  if (index) {
    if (zip_file_replace(za, *index, source, 0) != 0) {
      zip_source_free(source);
      Check(archivePath, za, false);
    }
  } else {
    zip_int64_t added = zip_file_add(za, name.c_str(), source, NameFlags(name));
    if (added < 0) {
      zip_source_free(source);
      Check(archivePath, za, false);
    }
  }
  zip_uint64_t member = index ? *index : static_cast<zip_uint64_t>(zip_get_num_entries(za, 0) - 1);
  Check(archivePath, za, zip_file_set_encryption(za, member, ZIP_EM_NONE, nullptr) == 0);
  Check(archivePath, za, zip_file_set_mtime(za, member, modified, 0) == 0);
  return index ? AddOutcome::Replaced : AddOutcome::Added;
}

// An archive opened from bytes in memory, read-only.
ArchivePtr OpenInMemory(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    std::string text = ErrorText(error);
    zip_error_fini(&error);
    throw BadZipError(text);
  }
  zip_error_fini(&error);
  return ArchivePtr(archive);
}

// What a source holds once written: the whole buffer.
std::string ReadWhole(zip_source_t* source) {
  if (zip_source_open(source) != 0) throw OutOfMemoryError(ErrorText(*zip_source_error(source)));
  std::string bytes;
  char chunk[64 * 1024];
  zip_int64_t got;
  while ((got = zip_source_read(source, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  zip_source_close(source);
  if (got < 0) throw OutOfMemoryError(ErrorText(*zip_source_error(source)));
  return bytes;
}

}  // namespace

void LoadTimeZone() { ::tzset(); }

std::string PackBook(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw OutOfMemoryError(ErrorText(error));
  std::unique_ptr<zip_source_t, SourceFreer> kept(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw OutOfMemoryError(ErrorText(error));
  zip_source_keep(buffer);  // the archive's reference, beside ours: it outlives the archive written into it
  ArchivePtr owned(archive);
  const std::string where = "packed book";
  zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  Check(where, archive, data != nullptr);
  if (zip_file_add(archive, "book", data, 0) < 0) {
    zip_source_free(data);  // still the caller's when it was not added
    Check(where, archive, false);
  }
  Check(where, archive, zip_set_file_compression(archive, 0, ZIP_CM_DEFLATE, kDeflateLevel) == 0);
  if (zip_close(archive) != 0) Check(where, archive, false);
  static_cast<void>(owned.release());  // closed: freed by zip_close
  return ReadWhole(buffer);
}

UpdatedArchive BuildUpdatedArchive(const std::string& archivePath, const std::string& packed, const std::string& name,
                                   std::time_t modified) {
  ArchivePtr book = OpenInMemory(packed);
  std::unique_ptr<sys::TemporaryFile> built = sys::TemporaryFile::Create(archivePath).OrRaise();
  // The archive itself is only read: the new one is written into the file
  // just made, so a failure leaves the archive whole.
  const sys::File existing = OpenExisting(archivePath);
  FilePairSource files(existing.IsOpen() ? &existing : nullptr, built->Content());
  ArchivePtr archive = OpenForUpdate(archivePath, files);
  zip_t* za = archive.get();
  const AddOutcome outcome =
      PutMember(archivePath, za, name, PackedMemberSource(archivePath, za, book.get()), modified);
  if (zip_close(za) != 0) Check(archivePath, za, false);
  static_cast<void>(archive.release());  // closed: freed by zip_close
  return {std::move(built), outcome};
}

AddOutcome AddPackedBook(const std::string& archivePath, const std::string& packed, const std::string& name,
                         std::time_t modified) {
  UpdatedArchive updated = BuildUpdatedArchive(archivePath, packed, name, modified);
  sys::CommitWrittenFile(*updated.File, archivePath);
  return updated.Outcome;
}

}  // namespace inkweave::zip
