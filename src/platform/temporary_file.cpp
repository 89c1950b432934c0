#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "platform/fs.h"

namespace inkweave::fs {

namespace {

constexpr char kPrefix[] = ".inkweave-";
constexpr int kRandomLetters = 6;
constexpr int kAttempts = 100;

std::string RandomLetters() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string letters(kRandomLetters, 'x');
  for (char& c : letters) c = kAlphabet[pick(generator)];
  return letters;
}

// The paths of the temporary files that exist now, for a process ended at
// once by a signal to remove them first (RemoveTemporaryFilesNow). A slot is
// taken and filled by the thread that makes the file, and read only by the
// signal handler, which claims it first, so that no path is read half
// written. With more files at once than slots, the rest are not listed.
enum SlotState : int { kFree, kFilling, kListed, kRemoving };
struct Slot {
  std::atomic<int> State{kFree};
  char Path[PATH_MAX];
};
constexpr int kSlots = 64;
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

int List(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].State.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].Path, path.c_str(), path.size() + 1);
    slots[i].State.store(kListed);
    return i;
  }
  return -1;
}

void Unlist(int slot) {
  if (slot < 0) return;
  int expected = kListed;
  // A slot being removed by the handler stays so: the process is ending.
  slots[slot].State.compare_exchange_strong(expected, kFree);
}

}  // namespace

void RemoveTemporaryFilesNow() {
  for (Slot& slot : slots) {
    int expected = kListed;
    if (slot.State.compare_exchange_strong(expected, kRemoving)) ::unlink(slot.Path);
  }
}

TemporaryFile::TemporaryFile(const std::string& target) {
  const std::string folder = FolderPart(target);
  creationError_ = EEXIST;
  for (int attempt = 0; attempt < kAttempts && creationError_ == EEXIST; ++attempt) {
    path_ = folder + kPrefix + RandomLetters();
    // Listed before it exists, so that no moment finds it made but unlisted.
    listed_ = List(path_);
    file_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file_.IsOpen()) {
      creationError_ = 0;
      return;
    }
    creationError_ = errno;
    Unlist(listed_);
    listed_ = -1;
  }
  committed_ = true;  // nothing was made, so nothing is to be removed
}

TemporaryFile::~TemporaryFile() {
  Close();
  if (!committed_) ::unlink(path_.c_str());
  Unlist(listed_);
}

int TemporaryFile::Close() { return file_.Close(); }

int TemporaryFile::CommitTo(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
  committed_ = true;
  Unlist(listed_);
  listed_ = -1;
  return 0;
}

void SyncFolderOf(const std::string& path) {
  std::string folder = FolderPart(path);
  FileDescriptor handle(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.IsOpen()) ::fsync(handle.Get());
}

}  // namespace inkweave::fs
