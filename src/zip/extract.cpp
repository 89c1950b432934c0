#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "sys/atomic_file.h"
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

// Where a member goes below the folder its archive is unpacked into: its stored path with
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

enum class MemberKind { File, Folder, Other };

// What the stored attributes say a member is.
MemberKind KindOf(zip_t* archive, zip_uint64_t index) {
  constexpr zip_uint32_t kDosFolder = 0x10;
  // A Unix entry's type as the archive stores it, with the values of Unix
  // itself whatever system reads it.
  constexpr zip_uint32_t kType = 0170000, kRegular = 0100000, kFolder = 0040000;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return MemberKind::File;
  if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
    switch ((attributes >> 16) & kType) {
      case 0:
      case kRegular: return MemberKind::File;
      case kFolder: return MemberKind::Folder;
      default: return MemberKind::Other;  // links, devices, pipes
    }
  }
  return (attributes & kDosFolder) != 0 ? MemberKind::Folder : MemberKind::File;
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
// must keep its reserve free after it. diskSpace, when set, gives the
// figures in place of the file system.
void CheckFreeSpace(const std::string& folder, std::uint64_t declaredSize,
                    const decltype(MemberUnpacking::DiskSpace)& diskSpace) {
  std::optional<fs::DiskSpace> space = diskSpace ? diskSpace(folder) : fs::SpaceOf(folder);
  if (!space) return;
  const std::uint64_t reserve = std::min(kFreeSpaceReserve, space->Total * kFreeSpacePercent / 100);
  if (space->Available < reserve || space->Available - reserve < declaredSize) {
    throw IoError("Unpacking would leave less than " + std::to_string(reserve / kMiB) +
                  " MiB free where the work folder is");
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
    if (KindOf(archive.get(), member.Index) != MemberKind::File) continue;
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
    MakeFolder();
    CheckFreeSpace(how_.Folder, declaredSize, how_.DiskSpace);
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

struct MemberReader::Opened {
  ArchivePtr Archive;
  std::vector<char> Buffer = std::vector<char>(kBufferSize);
};

MemberReader::MemberReader(std::string archivePath) : path_(std::move(archivePath)) {}

MemberReader::~MemberReader() = default;

UnpackedMember MemberReader::Unpack(const ListedMember& listed, const MemberUnpacking& how) {
  UnpackedMember result;
  MemberSink sink(how, result);
  bool reading = false;
  try {
    sink.Prepare(listed.DeclaredSize);
    reading = true;
    if (!opened_) opened_ = std::make_unique<Opened>(Opened{OpenArchive(path_, ZIP_RDONLY)});
    MemberPtr member = OpenMember(path_, opened_->Archive.get(), listed.Index);
    std::vector<char>& buffer = opened_->Buffer;
    ReadMemberData(path_, member.get(), how.MemberSizeLimit, buffer, [&](std::size_t got, std::uint64_t total) {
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
    if (reading) opened_.reset();  // whatever the failure left in the archive's state goes with it
  }
  return result;
}

UnpackedMember UnpackMember(const std::string& archivePath, const ListedMember& listed, const MemberUnpacking& how) {
  return MemberReader(archivePath).Unpack(listed, how);
}

}  // namespace inkweave::zip
