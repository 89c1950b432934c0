#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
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
// taken by the thread that makes the file; the signal handler claims a slot
// before it reads it, so that no path is read half written. With more files
// at once than slots, the rest are not listed.
enum SlotState : int {
  kFree,
  kFilling,   // the path is being written
  kCreating,  // the path is written, the file is being made by Creator
  kListed,    // the file exists
  kRemoving,  // claimed by the handler
};
struct Slot {
  std::atomic<int> State{kFree};
  pid_t Creator = 0;
  char Path[PATH_MAX];
};
constexpr int kSlots = 64;
Slot slots[kSlots];
// Set by the handler before it looks at the slots: no file is made after.
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "written in a signal handler");

// Takes a slot for a file about to be made at path: -1 when there is none
// free, or when the process is ending and no file may be made.
int List(const std::string& path, bool& mayMake) {
  mayMake = true;
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].State.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].Path, path.c_str(), path.size() + 1);
    slots[i].Creator = ::gettid();
    slots[i].State.store(kCreating);
    // Announced first, then the look at the flag: either the handler sees
    // this slot and waits for the file to be made, or this sees the flag.
    if (ending.load()) {
      slots[i].State.store(kFree);
      mayMake = false;
      return -1;
    }
    return i;
  }
  return -1;
}

// The file of a slot taken by List now exists.
void Made(int slot) {
  if (slot < 0) return;
  int expected = kCreating;
  slots[slot].State.compare_exchange_strong(expected, kListed);
}

void Unlist(int slot) {
  if (slot < 0) return;
  // A slot being removed by the handler stays so: the process is ending.
  for (int state : {kListed, kCreating}) {
    int expected = state;
    if (slots[slot].State.compare_exchange_strong(expected, kFree)) return;
  }
}

double Seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Removes the file of one slot. A file that another thread is making this
// moment is waited for (a little while at most), so that it is not made
// just after the look; one this thread was making when the signal came will
// not be made after it, so its path is removed at once.
void RemoveListed(Slot& slot, pid_t self, double giveUpAt) {
  for (;;) {
    int state = slot.State.load();
    if (state == kListed || (state == kCreating && (slot.Creator == self || Seconds() > giveUpAt))) {
      if (slot.State.compare_exchange_strong(state, kRemoving)) ::unlink(slot.Path);
      continue;
    }
    if (state != kCreating) return;
    ::sched_yield();
  }
}

}  // namespace

void RemoveTemporaryFilesNow() {
  ending.store(true);
  const pid_t self = ::gettid();
  const double giveUpAt = Seconds() + 1.0;
  for (Slot& slot : slots) RemoveListed(slot, self, giveUpAt);
}

TemporaryFile::TemporaryFile(const std::string& target) {
  const std::string folder = FolderPart(target);
  creationError_ = EEXIST;
  for (int attempt = 0; attempt < kAttempts && creationError_ == EEXIST; ++attempt) {
    path_ = folder + kPrefix + RandomLetters();
    // Listed before it exists, so that no moment finds it made but unlisted.
    bool mayMake = true;
    listed_ = List(path_, mayMake);
    if (!mayMake) {
      creationError_ = EINTR;
      break;
    }
    file_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file_.IsOpen()) {
      Made(listed_);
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
