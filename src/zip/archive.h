// The zip archive layer: listing input archives and unpacking their members
// one by one, and putting one file into an output archive. Paths and names
// are UTF-8; failures raise IncompleteZipError, BadZipError or IoError
// (base/exceptions.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/fs.h"
#include "sys/temporary_file.h"

namespace inkweave::zip {

// No book is this large: a member whose data grows past it fails.
inline constexpr std::uint64_t kMemberSizeLimit = std::uint64_t{1} << 30;

// What one archive may unpack in all: the larger of 64 MiB and 100 times the
// archive's own size. Archives of books unpack to 2 to 10 times their size;
// past the bound an archive is a bomb, and its unpacking stops.
inline constexpr std::uint64_t kMinimumUnpackBound = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kUnpackFactor = 100;

// What unpacking into a folder must leave free on its file system: 1 GiB, or
// 5 % of the file system when that is less.
inline constexpr std::uint64_t kFreeSpaceReserve = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kFreeSpacePercent = 5;

// Asked when the place of a member below the folder its archive unpacks into
// is already taken (two members stored under one path): true replaces the
// member there, false skips this one. Given the member's path below the folder.
using ReplaceQuestion = std::function<bool(const std::string& relativePath)>;

// The account that an archive on disk, and the archives found inside it,
// unpack from. Each member takes its room from it before it is unpacked, in
// the archive's order: its declared size, or what the bound leaves of it.
// A member writes no more than its room (reading stops past it, and one
// whose data runs past its declared size fails), so members unpacked side by
// side write no more than the bound together, whatever their headers say.
// Beside it, what the members may hold in memory together. Not for threads:
// the walk keeps it.
class UnpackBudget {
 public:
  explicit UnpackBudget(std::uint64_t bound, std::uint64_t memory = 0);
  // The room of the next member, which declares declaredSize bytes.
  std::uint64_t Reserve(std::uint64_t declaredSize);
  // True, taking them, when that many bytes fit in the memory left.
  bool TakeMemory(std::uint64_t bytes);
  // For a member that passed its room: the bound is passed. Raises IoError.
  [[noreturn]] void RaisePassed() const;
  std::uint64_t Bound() const { return bound_; }
  std::uint64_t Reserved() const { return reserved_; }

 private:
  std::uint64_t bound_;
  std::uint64_t reserved_ = 0;
  std::uint64_t memoryLeft_;
};

// The larger of kMinimumUnpackBound and kUnpackFactor times the archive's size.
std::uint64_t UnpackBoundFor(const std::string& archivePath);

// A member to unpack, as the archive's directory alone tells it: found
// without reading any member's data.
struct ListedMember {
  std::uint64_t Index = 0;
  std::string StoredPath;
  // Where it goes below the folder the archive unpacks into: the stored path
  // with both "/" and "\\" taken as folder delimiters and the levels that
  // could lead elsewhere (empty ones, ".", "..", a drive in front) left out,
  // so that nothing goes outside the folder. "../a/./b.fb2" goes to
  // "a/b.fb2", "C:\\x\\c.fb2" to "x/c.fb2". Empty for an unreadable member
  // whose name leaves nothing to write.
  std::string Target;
  std::uint64_t DeclaredSize = 0;
  // Why it cannot be unpacked (encrypted, or compressed by a method libzip
  // lacks); such a member is reported and left in the archive.
  std::optional<std::string> Unreadable;
};

// The members of the archive to unpack, in the archive's order: those whose
// whole stored path matches mask, a shell wildcard ("*" takes "/" too,
// letters compared without case). Left out: folder entries, symbolic links,
// pipes, devices and other non-regular files, and names whose last level
// leaves nothing to write ("", ".", ".."), unless the member is unreadable,
// which is listed to be reported whatever its name. An archive that cannot
// be opened raises IncompleteZipError, BadZipError or IoError; one whose
// members share their data raises BadZipError, before any member is read.
std::vector<ListedMember> ListMembers(const std::string& archivePath, const std::string& mask = "*.*");

struct MemberUnpacking {
  // The member's bytes are kept in memory up to this many; past it (or from
  // the start when it is 0) they go to a new file in Folder, made then.
  std::uint64_t MemoryLimit = 0;
  std::string Folder;
  // False: the bytes are read, checked and dropped.
  bool KeepBytes = true;
  std::uint64_t MemberSizeLimit = kMemberSizeLimit;
  // The member's room (UnpackBudget::Reserve): reading stops once more came
  // out, and nothing past it is kept.
  std::uint64_t Bound = ~std::uint64_t{0};
};

// One member unpacked on its own: its data read to its end and checked on
// the way (bad data, its CRC, MemberSizeLimit, and its declared size: a
// member whose data runs past it is inconsistent, and fails as libzip fails
// a stored one at its end), or read until it passed Bound. What went wrong is
// kept for the caller to raise in the member's turn. A member that fails, or
// passes its bound, keeps neither bytes nor file.
struct UnpackedMember {
  std::string Bytes;                         // when kept in memory
  std::unique_ptr<sys::TemporaryFile> File;  // otherwise, closed
  // The bytes that came out of the member: all of them, or those before it
  // failed or passed its bound.
  std::uint64_t Spent = 0;
  std::exception_ptr Failure;
  // The failure came before any data was read: the member's folder could
  // not be made. Its turn comes before the question about a member stored
  // under the same path.
  bool FailedBeforeData = false;
  // More came out than the member's Bound, and reading stopped there.
  bool PassedBound = false;
};
UnpackedMember UnpackMember(const std::string& archivePath, const ListedMember& member, const MemberUnpacking& how);

// Where the figures of a folder's file system come from: the file system
// itself (sys::SpaceOf) unless set.
using DiskSpaceProbe = std::function<std::optional<sys::DiskSpace>(const std::string& folder)>;

// What may still be unpacked into a folder while its file system keeps
// kFreeSpaceReserve (or kFreeSpacePercent of it) free, measured once. The
// members going there take their rooms from it in the archive's order.
class FolderRoom {
 public:
  // A file system whose figures cannot be read refuses nothing.
  explicit FolderRoom(const std::string& folder, const DiskSpaceProbe& probe = {});
  // Takes bytes from what is left; raises IoError ("Unpacking would leave
  // less than 1024 MiB free where the work folder is") when they do not fit.
  void Take(std::uint64_t bytes);

 private:
  std::optional<std::uint64_t> left_;
  std::uint64_t reserve_ = 0;
};

// An archive opened once for members unpacked one after another. Opening an
// archive reads its whole directory (and libzip turns every member's time
// as it does), so members unpacked each with an open of their own made an
// archive of thousands of books quadratic. A reader belongs to one thread.
// A member that fails closes the archive; the next one opens it anew.
class MemberReader {
 public:
  explicit MemberReader(std::string archivePath);
  ~MemberReader();
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  // As UnpackMember, through the archive opened here.
  UnpackedMember Unpack(const ListedMember& member, const MemberUnpacking& how);

 private:
  struct Opened;
  std::string path_;
  std::unique_ptr<Opened> opened_;
};

enum class AddOutcome {
  Added,     // the archive had no member of that name (or did not exist)
  Replaced,  // the member of that name now holds the file
};

// The book packed as the one member of an archive held in memory, deflated at
// level 6: the slow part of packing, done where the book is worked out.
std::string PackBook(std::string_view bytes);

// The archive at archivePath with the book that packed holds (see PackBook)
// put in, under name and with the modification time given, as it is stored:
// nothing is packed again. Built in a new temporary file beside the archive
// (sys::TemporaryFile, listed like every other), for the caller to rename into
// place (sys::CommitWrittenFile) or drop; the archive itself is only read, so
// a failure leaves it as it was. A missing archive makes a new one. An
// existing one is updated: a member of the same name is replaced, and every
// other member stays. The name is stored as it is, with the UTF-8 flag when
// it is not ASCII. A symbolic link at archivePath counts as no archive: the
// new archive replaces the link, and the file it leads to is neither read
// nor written.
struct UpdatedArchive {
  std::unique_ptr<sys::TemporaryFile> File;  // still open
  AddOutcome Outcome = AddOutcome::Added;
};
UpdatedArchive BuildUpdatedArchive(const std::string& archivePath, const std::string& packed, const std::string& name,
                                   std::time_t modified);

// BuildUpdatedArchive, and the new archive renamed into place.
AddOutcome AddPackedBook(const std::string& archivePath, const std::string& packed, const std::string& name,
                         std::time_t modified);

// libzip turns times with localtime_r and mktime, which read the time zone
// into the C library's state (under a lock of its own) on their first use.
// Read here once, before threads start, so that no worker's first use is
// the one that reads it.
void LoadTimeZone();

}  // namespace inkweave::zip
