#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/zip_archive.h"
#include "platform/zip_names.h"
#include "platform/zip_open.h"

namespace inkweave::zip {

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

// Zip times hold local time in two-second steps, the odd second dropped.
time_t AtZipResolution(time_t time) {
  tm local;
  if (localtime_r(&time, &local) == nullptr) return time;
  return time - (local.tm_sec % 2);
}

std::optional<zip_uint64_t> FindMember(zip_t* archive, const std::string& name) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (StoredName(archive, static_cast<zip_uint64_t>(i)) == name) return static_cast<zip_uint64_t>(i);
  }
  return std::nullopt;
}

// The stored bytes of a new member's name and the libzip flag that says how
// to store them: CP866 without the UTF-8 flag when every character has a
// CP866 byte, else UTF-8 with the flag. libzip sets the flag by itself on
// bytes that happen to be valid UTF-8, so CP866 bytes of that shape go as
// UTF-8 too, where the flag then tells the truth.
std::pair<std::string, zip_flags_t> NameToStore(const std::string& name) {
  if (IsAscii(name)) return {name, ZIP_FL_ENC_GUESS};
  if (std::optional<std::string> oem = Utf8ToCp866(name); oem && !IsValidUtf8(*oem)) return {*oem, ZIP_FL_ENC_CP437};
  if (IsValidUtf8(name)) return {name, ZIP_FL_ENC_UTF_8};
  return {name, ZIP_FL_ENC_GUESS};  // bytes of no known encoding go as they are
}

void Check(const std::string& archivePath, zip_t* archive, bool ok) {
  if (!ok) RaiseZipError(archivePath, *zip_get_error(archive));
}

}  // namespace

AddOutcome AddFileToArchive(const std::string& archivePath, const std::string& filePath) {
  struct stat file;
  if (::stat(filePath.c_str(), &file) != 0) throw EInOutError(fs::SystemErrorText(errno));
  ArchivePtr archive = OpenArchive(archivePath, ZIP_CREATE);
  zip_t* za = archive.get();
  const std::string name = fs::FileNamePart(filePath);

  std::optional<zip_uint64_t> index = FindMember(za, name);
  if (index) {
    zip_stat_t stored;
    Check(archivePath, za, zip_stat_index(za, *index, 0, &stored) == 0);
    if ((stored.valid & ZIP_STAT_MTIME) && AtZipResolution(file.st_mtime) <= stored.mtime) {
      return AddOutcome::KeptStoredOne;
    }
  }

  const bool replacing = index.has_value();
  zip_source_t* source = zip_source_file(za, filePath.c_str(), 0, -1);
  Check(archivePath, za, source != nullptr);
  if (replacing) {
    if (zip_file_replace(za, *index, source, 0) != 0) {
      zip_source_free(source);
      Check(archivePath, za, false);
    }
  } else {
    auto [stored, flags] = NameToStore(name);
    zip_int64_t added = zip_file_add(za, stored.c_str(), source, flags);
    if (added < 0) {
      zip_source_free(source);
      Check(archivePath, za, false);
    }
    index = static_cast<zip_uint64_t>(added);
  }
  Check(archivePath, za, zip_set_file_compression(za, *index, ZIP_CM_DEFLATE, kDeflateLevel) == 0);
  Check(archivePath, za, zip_file_set_encryption(za, *index, ZIP_EM_NONE, nullptr) == 0);
  Check(archivePath, za, zip_file_set_mtime(za, *index, file.st_mtime, 0) == 0);

  // libzip writes a temporary file beside the archive and renames it into place.
  if (zip_close(za) != 0) Check(archivePath, za, false);
  archive.release();
  return replacing ? AddOutcome::Replaced : AddOutcome::Added;
}

}  // namespace inkweave::zip
