#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "sys/atomic_file.h"
#include "sys/file_descriptor.h"
#include "sys/file_io.h"
#include "sys/fs.h"
#include "zip/archive.h"
#include "zip/layout.h"
#include "zip/open.h"

namespace inkweave::zip {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Wildcard match of the whole stored path: "*" takes any run of characters,
// "/" included; letters compared without case.
bool MatchesMask(const std::string& path, const std::string& mask) {
  return fs::MatchesPatternIgnoringCase(path, mask);
}

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Where a member goes below the destination folder: its stored path with
// "/" and "\\" both taken as delimiters, and the levels that could lead
// elsewhere left out: empty ones, ".", "..", and a drive ("C:") in front. So
// "../a/./b.fb2" goes to "a/b.fb2" and "/abs/c.fb2" to "abs/c.fb2". nullopt
// when the last level leaves nothing to write ("", ".", "..").
std::optional<std::string> RelativeTarget(std::string_view storedPath) {
  std::vector<std::string_view> levels;
  std::size_t start = 0;
  while (start <= storedPath.size()) {
    std::size_t end = start;
    while (end < storedPath.size() && !IsDelimiter(storedPath[end])) ++end;
    levels.push_back(storedPath.substr(start, end - start));
    start = end + 1;
  }
  std::string_view name = levels.back();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string relative;
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    std::string_view level = levels[i];
    bool drive = i == 0 && level.size() == 2 && level[1] == ':';
    if (level.empty() || level == "." || level == ".." || drive) continue;
    relative.append(level).push_back('/');
  }
  relative.append(name);
  return relative;
}

// Why a member cannot be unpacked; nullopt when it can.
std::optional<std::string> WhyNotReadable(const zip_stat_t& stat) {
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    return ErrorText(ZIP_ER_NOPASSWD);
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0)) {
    return ErrorText(ZIP_ER_COMPNOTSUPP);
  }
  return std::nullopt;
}

// Makes the folders of relative below destination, one level at a time. The
// destination holds only what the extraction made, so no level can be a link;
// a level that is a file makes the member fail.
void MakeFolders(const std::string& destination, std::string_view relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    std::string folder = destination + std::string(relative.substr(0, slash));
    const int error = fs::MakeFolder(folder);
    if (error == 0) continue;
    if (error != EEXIST) fs::RaiseSystemError(error);
    std::optional<fs::PathFacts> facts = fs::FactsOf(folder);
    if (!facts || !facts->IsFolder) fs::RaiseSystemError(ENOTDIR);
  }
}

enum class MemberKind { File, Folder, Other };

// What the stored attributes say about a member, and the permission bits to
// give it (0: the default for new files).
struct StoredAttributes {
  MemberKind Kind = MemberKind::File;
  unsigned Permissions = 0;
  bool ReadOnly = false;
};

StoredAttributes ReadAttributes(zip_t* archive, zip_uint64_t index) {
  constexpr zip_uint32_t kDosReadOnly = 0x01, kDosFolder = 0x10;
  // A Unix entry's mode as the archive stores it, with the values of Unix
  // itself whatever system reads it: its type, and the owner's read bit.
  constexpr zip_uint32_t kType = 0170000, kRegular = 0100000, kFolder = 0040000, kOwnerRead = 0400;
  StoredAttributes result;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return result;
  if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
    const zip_uint32_t mode = attributes >> 16;
    switch (mode & kType) {
      case 0:
      case kRegular: break;
      case kFolder: result.Kind = MemberKind::Folder; break;
      default: result.Kind = MemberKind::Other; break;  // links, devices, pipes
    }
    // The run must be able to read what it unpacked; set-id bits never come along.
    if ((mode & 0777) != 0) result.Permissions = (mode & 0777) | kOwnerRead;
    return result;
  }
  if (attributes & kDosFolder) result.Kind = MemberKind::Folder;
  result.ReadOnly = (attributes & kDosReadOnly) != 0;
  return result;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

using MemberPtr = std::unique_ptr<zip_file_t, FileCloser>;

MemberPtr OpenMember(const std::string& archivePath, zip_t* archive, zip_uint64_t index) {
  MemberPtr member(zip_fopen_index(archive, index, 0));
  if (!member) RaiseZipError(archivePath, *zip_get_error(archive));
  return member;
}

// Reads the member through buffer, a piece at a time, handing each piece's
// size and the bytes read so far to take, until the member ends or take
// returns false. A member that turns out larger than sizeLimit fails as a
// file too large.
template <typename Take>
void ReadMemberData(const std::string& archivePath, zip_file_t* member, std::uint64_t sizeLimit,
                    std::vector<char>& buffer, Take take) {
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(member, buffer.data(), buffer.size());
    if (got < 0) RaiseZipError(archivePath, *zip_file_get_error(member));
    if (got == 0) return;
    total += static_cast<std::uint64_t>(got);
    if (total > sizeLimit) fs::RaiseSystemError(EFBIG);
    if (!take(static_cast<std::size_t>(got), total)) return;
  }
}

// Before a member of declaredSize bytes is written: the file system of folder
// must keep its reserve free after it.
void CheckFreeSpace(const std::string& folder, std::uint64_t declaredSize, const ExtractSettings& settings) {
  std::optional<fs::DiskSpace> space = settings.DiskSpace ? settings.DiskSpace(folder) : fs::SpaceOf(folder);
  if (!space) return;
  const std::uint64_t reserve = std::min(kFreeSpaceReserve, space->Total * kFreeSpacePercent / 100);
  if (space->Available < reserve || space->Available - reserve < declaredSize) {
    throw IoError("Unpacking would leave less than " + std::to_string(reserve / kMiB) +
                  " MiB free where the work folder is");
  }
}

// Streams the member into a new file at target, counting the bytes as they
// are written, then gives it the stored permissions and time.
void WriteMember(const std::string& archivePath, zip_t* archive, zip_uint64_t index, const std::string& target,
                 const StoredAttributes& attributes, const zip_stat_t& stat, const ExtractSettings& settings,
                 UnpackBudget& budget, std::vector<char>& buffer) {
  MemberPtr member = OpenMember(archivePath, archive, index);
  // O_EXCL and O_NOFOLLOW: a new file in the folder, never through a link.
  int opening = 0;
  fs::FileDescriptor file = fs::CreateNewFile(target, opening);
  if (!file.IsOpen()) fs::RaiseSystemError(opening);
  const int fd = file.Get();
  try {
    ReadMemberData(archivePath, member.get(), settings.MemberSizeLimit, buffer, [&](std::size_t got, std::uint64_t) {
      budget.Spend(got);
      if (int error = fs::WriteAll(fd, buffer.data(), got); error != 0) fs::RaiseSystemError(error);
      return true;
    });
    if (attributes.Permissions != 0) {
      if (int error = fs::SetPermissions(fd, attributes.Permissions); error != 0) fs::RaiseSystemError(error);
    } else if (attributes.ReadOnly) {
      fs::OpenFileFacts created;
      int error = fs::DescribeOpenFile(fd, created);
      if (error == 0) error = fs::SetPermissions(fd, created.Permissions & 0555);
      if (error != 0) fs::RaiseSystemError(error);
    }
    if (stat.valid & ZIP_STAT_MTIME) {
      if (int error = fs::SetTimes(fd, stat.mtime); error != 0) fs::RaiseSystemError(error);
    }
    if (int error = file.Close(); error != 0) fs::RaiseSystemError(error);
  } catch (...) {
    file.Reset();
    fs::DeleteFile(target);  // no half-written member stays
    throw;
  }
}

}  // namespace

UnpackBudget::UnpackBudget(std::uint64_t bound) : bound_(bound) {}

void UnpackBudget::Spend(std::uint64_t bytes) {
  spent_ += bytes;
  if (spent_ > bound_) {
    const std::string bound =
        bound_ >= kMiB ? std::to_string(bound_ / kMiB) + " MiB" : std::to_string(bound_) + " bytes";
    throw IoError("Unpacks to more than " + bound + ", the bound for an archive of this size");
  }
}

std::uint64_t UnpackBoundFor(const std::string& archivePath) {
  const std::uint64_t size = fs::FileSize(archivePath).value_or(0);
  return std::max(kMinimumUnpackBound, size * kUnpackFactor);
}

int ExtractArchive(const std::string& archivePath, const std::string& folder, const ExtractSettings& settings) {
  ArchivePtr archive = OpenArchive(archivePath, ZIP_RDONLY);
  if (MembersOverlap(archivePath)) throw BadZipError("Members share their data in the archive");
  const std::string destination = fs::WithTrailingDelimiter(folder);
  UnpackBudget ownBudget(UnpackBoundFor(archivePath));
  UnpackBudget& budget = settings.Budget != nullptr ? *settings.Budget : ownBudget;
  std::vector<char> buffer(kBufferSize);
  int written = 0;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    std::string storedPath = StoredName(archive.get(), index);
    if (storedPath.empty() || IsDelimiter(storedPath.back())) continue;  // a folder entry
    if (!MatchesMask(storedPath, settings.Mask)) continue;
    StoredAttributes attributes = ReadAttributes(archive.get(), index);
    if (attributes.Kind != MemberKind::File) continue;
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) RaiseZipError(archivePath, *zip_get_error(archive.get()));
    if (std::optional<std::string> why = WhyNotReadable(stat)) {
      if (settings.ReportSkipped) settings.ReportSkipped(storedPath, *why);
      continue;
    }
    std::optional<std::string> relative = RelativeTarget(storedPath);
    if (!relative) continue;
    MakeFolders(destination, *relative);
    CheckFreeSpace(destination, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, settings);
    std::string target = destination + *relative;
    if (fs::PathExists(target)) {
      if (settings.ReplaceExisting && !settings.ReplaceExisting(*relative)) continue;
      if (!fs::DeleteFile(target)) fs::RaiseSystemError(errno);
    }
    WriteMember(archivePath, archive.get(), index, target, attributes, stat, settings, budget, buffer);
    ++written;
  }
  return written;
}

std::vector<ListedMember> ListMembers(const std::string& archivePath, const std::string& mask) {
  ArchivePtr archive = OpenArchive(archivePath, ZIP_RDONLY);
  if (MembersOverlap(archivePath)) throw BadZipError("Members share their data in the archive");
  std::vector<ListedMember> members;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    ListedMember member;
    member.Index = static_cast<zip_uint64_t>(i);
    member.StoredPath = StoredName(archive.get(), member.Index);
    if (member.StoredPath.empty() || IsDelimiter(member.StoredPath.back())) continue;
    if (!MatchesMask(member.StoredPath, mask)) continue;
    if (ReadAttributes(archive.get(), member.Index).Kind != MemberKind::File) continue;
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), member.Index, 0, &stat) != 0) {
      RaiseZipError(archivePath, *zip_get_error(archive.get()));
    }
    member.Unreadable = WhyNotReadable(stat);
    std::optional<std::string> relative = RelativeTarget(member.StoredPath);
    // An unreadable member is reported whatever its name.
    if (!relative && !member.Unreadable) continue;
    member.Target = relative.value_or(std::string());
    member.DeclaredSize = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    members.push_back(std::move(member));
  }
  return members;
}

namespace {

// Where an unpacked member's bytes go: memory up to a limit, then a new file.
class MemberSink {
 public:
  MemberSink(const MemberUnpacking& how, UnpackedMember& into) : how_(how), into_(into) {}

  // Before the first byte, for a member that goes to a file from the start:
  // its folder is made and its file system must keep its reserve after it.
  // A member kept in memory gets its room at once, as much of it as its
  // declared size asks within the limit: growing the bytes piece by piece
  // copied them again at every doubling, into pages new to the process.
  void Prepare(std::uint64_t declaredSize) {
    if (!how_.KeepBytes) return;
    if (how_.MemoryLimit > 0) {
      into_.Bytes.reserve(static_cast<std::size_t>(std::min(declaredSize, how_.MemoryLimit)));
      return;
    }
    ExtractSettings settings;
    settings.DiskSpace = how_.DiskSpace;
    MakeFolder();
    CheckFreeSpace(how_.Folder, declaredSize, settings);
    toFile_ = true;
  }

  void Take(const char* data, std::size_t size) {
    if (!how_.KeepBytes) return;
    if (toFile_ && !into_.File) OpenFile();
    if (!into_.File && into_.Bytes.size() + size > how_.MemoryLimit) {
      // More than the memory it was given: what it holds, and the rest, go to a file.
      MakeFolder();
      OpenFile();
      Write(into_.Bytes.data(), into_.Bytes.size());
      std::string().swap(into_.Bytes);
    }
    if (into_.File) {
      Write(data, size);
    } else {
      into_.Bytes.append(data, size);
    }
  }

  void Finish() {
    if (toFile_ && !into_.File) OpenFile();  // an empty member is an empty file
    if (into_.File) {
      if (int error = into_.File->Close(); error != 0) fs::RaiseSystemError(error);
    }
  }

 private:
  void MakeFolder() {
    if (!fs::CreateFolders(how_.Folder)) fs::RaiseSystemError(errno);
  }
  void OpenFile() {
    into_.File = std::make_unique<fs::TemporaryFile>(fs::WithTrailingDelimiter(how_.Folder) + "member");
    if (into_.File->Descriptor() < 0) fs::RaiseSystemError(into_.File->CreationError());
  }
  void Write(const char* data, std::size_t size) {
    if (int error = fs::WriteAll(into_.File->Descriptor(), data, size); error != 0) fs::RaiseSystemError(error);
  }

  const MemberUnpacking& how_;
  UnpackedMember& into_;
  bool toFile_ = false;
};

}  // namespace

UnpackedMember UnpackMember(const std::string& archivePath, const ListedMember& listed, const MemberUnpacking& how) {
  UnpackedMember result;
  MemberSink sink(how, result);
  bool reading = false;
  try {
    sink.Prepare(listed.DeclaredSize);
    reading = true;
    ArchivePtr archive = OpenArchive(archivePath, ZIP_RDONLY);
    MemberPtr member = OpenMember(archivePath, archive.get(), listed.Index);
    std::vector<char> buffer(kBufferSize);
    ReadMemberData(archivePath, member.get(), how.MemberSizeLimit, buffer, [&](std::size_t got, std::uint64_t total) {
      result.Spent = total;
      sink.Take(buffer.data(), got);
      return total <= how.Bound;
    });
    sink.Finish();
  } catch (...) {
    result.Failure = std::current_exception();
    result.FailedBeforeData = !reading;
    result.File.reset();  // no half-written member stays
    std::string().swap(result.Bytes);
  }
  return result;
}

}  // namespace inkweave::zip
