#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "sys/temporary_file.h"
#include "zip/archive.h"
#include "zip/layout.h"
#include "zip/open.h"

namespace inkweave::zip {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Wildcard match of the whole stored path: "*" takes any run of characters,
// "/" included; letters compared without case.
bool MatchesMask(const std::string& path, const std::string& mask) {
  return sys::MatchesPatternIgnoringCase(path, mask);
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

// Why reading a member stopped before its end.
enum class Stop { AtTheEnd, PastTheBound };

// Reads the member through buffer, a piece at a time, handing each piece to
// take, until it ends or limit bytes came out, where the smallest of the
// member's bound, its declared size and its size limit sets the limit. One
// byte past the limit is read to tell that the member goes on, and not
// handed on. A member larger than its size limit fails as a file too large;
// one that runs past its declared size as libzip fails a stored member whose
// size is not what its headers say (a deflated one libzip reads to its end
// unchecked); one that passes its bound stops there. total counts what came
// out.
template <typename Take>
Stop ReadMemberData(const std::string& archivePath, zip_file_t* member, const ListedMember& listed,
                    const MemberUnpacking& how, std::vector<char>& buffer, std::uint64_t& total, Take take) {
  const std::uint64_t limit = std::min({how.Bound, listed.DeclaredSize, how.MemberSizeLimit});
  for (;;) {
    const auto wanted = static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer.size(), limit - total + 1));
    const zip_int64_t got = zip_fread(member, buffer.data(), wanted);
    if (got < 0) RaiseZipError(archivePath, *zip_file_get_error(member));
    if (got == 0) return Stop::AtTheEnd;
    const auto size = static_cast<std::uint64_t>(got);
    if (const std::uint64_t kept = std::min(size, limit - total); kept > 0) take(static_cast<std::size_t>(kept));
    total += size;
    if (total <= limit) continue;
    if (total > how.MemberSizeLimit) sys::SystemError(sys::ErrorKind::TooLarge).Raise();
    if (total > listed.DeclaredSize) RaiseZipError(archivePath, ZIP_ER_INCONS);
    return Stop::PastTheBound;
  }
}

// The figures of the folder's file system, when they can be read.
std::optional<sys::DiskSpace> SpaceOf(const std::string& folder) {
  sys::Result<sys::DiskSpace> space = sys::SpaceOf(folder);
  if (!space) return std::nullopt;
  return space.Value();
}

// An amount as the texts give it: whole MiB, else whole KiB, else bytes.
std::string AmountText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

UnpackBudget::UnpackBudget(std::uint64_t bound, std::uint64_t memory) : bound_(bound), memoryLeft_(memory) {}

std::uint64_t UnpackBudget::Reserve(std::uint64_t declaredSize) {
  const std::uint64_t room = std::min(declaredSize, bound_ - reserved_);
  reserved_ += room;
  return room;
}

bool UnpackBudget::TakeMemory(std::uint64_t bytes) {
  if (bytes > memoryLeft_) return false;
  memoryLeft_ -= bytes;
  return true;
}

void UnpackBudget::RaisePassed() const {
  throw IoError("Unpacks to more than " + AmountText(bound_) + ", the bound for an archive of this size");
}

FolderRoom::FolderRoom(const std::string& folder, const DiskSpaceProbe& probe) {
  const std::optional<sys::DiskSpace> space = probe ? probe(folder) : SpaceOf(folder);
  if (!space) return;
  reserve_ = std::min(kFreeSpaceReserve, space->Total * kFreeSpacePercent / 100);
  left_ = space->Available - std::min(space->Available, reserve_);
}

void FolderRoom::Take(std::uint64_t bytes) {
  if (!left_) return;
  if (bytes > *left_) {
    throw IoError("Unpacking would leave less than " + AmountText(reserve_) + " free where the work folder is");
  }
  *left_ -= bytes;
}

std::uint64_t UnpackBoundFor(const std::string& archivePath) {
  const std::uint64_t size = sys::FileSize(archivePath).ValueOr(0);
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

  // Before the first byte: a member that goes to a file from the start has
  // its folder made; one kept in memory gets its room at once, as much of it
  // as it may hold within the limit: growing the bytes piece by piece copied
  // them again at every doubling, into pages new to the process.
  void Prepare(std::uint64_t room) {
    if (!how_.KeepBytes) return;
    if (how_.MemoryLimit > 0) {
      into_.Bytes.reserve(static_cast<std::size_t>(std::min(room, how_.MemoryLimit)));
      return;
    }
    MakeFolder();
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
    if (into_.File) into_.File->Close().OrRaise();
  }

 private:
  void MakeFolder() { sys::CreateFolders(how_.Folder).OrRaise(); }
  void OpenFile() {
    into_.File = sys::TemporaryFile::Create(sys::WithTrailingDelimiter(how_.Folder) + "member").OrRaise();
  }
  void Write(const char* data, std::size_t size) {
    into_.File->Content().WriteAll(std::string_view(data, size)).OrRaise();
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
    sink.Prepare(std::min(listed.DeclaredSize, how.Bound));
    reading = true;
    if (!opened_) opened_ = std::make_unique<Opened>(Opened{OpenArchive(path_, ZIP_RDONLY)});
    MemberPtr member = OpenMember(path_, opened_->Archive.get(), listed.Index);
    std::vector<char>& buffer = opened_->Buffer;
    const Stop stop = ReadMemberData(path_, member.get(), listed, how, buffer, result.Spent,
                                     [&](std::size_t size) { sink.Take(buffer.data(), size); });
    result.PassedBound = stop == Stop::PastTheBound;
    if (!result.PassedBound) sink.Finish();
  } catch (...) {
    result.Failure = std::current_exception();
    result.FailedBeforeData = !reading;
    if (reading) opened_.reset();  // whatever the failure left in the archive's state goes with it
  }
  if (result.Failure || result.PassedBound) {
    result.File.reset();  // no half-written member stays
    std::string().swap(result.Bytes);
  }
  return result;
}

UnpackedMember UnpackMember(const std::string& archivePath, const ListedMember& listed, const MemberUnpacking& how) {
  return MemberReader(archivePath).Unpack(listed, how);
}

}  // namespace inkweave::zip
