#include "sys/temporary_file.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <random>

#include "sys/fs.h"
#include "sys/path.h"
#include "sys/posix/native.h"
#include "sys/run_temporary_files.h"

namespace inkweave::sys {

namespace {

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
// once by a signal to remove them first (RemoveTemporaryFilesNow), however
// many there are. The list is a chain of blocks of slots that only grows: a
// block, once linked, is never moved or freed, so that the signal handler can
// walk the chain while other threads take slots and give them back. A slot is
// taken by the thread that makes the file and points at the path its
// TemporaryFile holds; the handler claims a slot before it reads the path,
// and the owner keeps the path until the handler is done with it.
enum SlotState : int {
  kFree,
  kFilling,   // being taken: the path and its maker are being written
  kCreating,  // the path is written, the file is being made by Creator
  kListed,    // the file exists
  kRemoving,  // claimed by the handler, which reads the path
  kRemoved,   // the handler is done with it: the process is ending
};

constexpr int kSlotsPerBlock = 64;

}  // namespace

struct TemporaryFileSlot {
  std::atomic<int> State{kFree};
  pid_t Creator = 0;
  const char* Path = nullptr;
};

namespace {

struct SlotBlock {
  TemporaryFileSlot Slots[kSlotsPerBlock];
  std::atomic<SlotBlock*> Next{nullptr};
};
SlotBlock firstBlock;
// Set by the handler before it looks at the slots: no file is made after.
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "written in a signal handler");
static_assert(std::atomic<SlotBlock*>::is_always_lock_free, "read in a signal handler");

// Takes a free slot, linking a new block after the last when every slot is
// taken. Null when memory for a block cannot be had.
TemporaryFileSlot* TakeSlot() {
  SlotBlock* block = &firstBlock;
  for (;;) {
    for (TemporaryFileSlot& slot : block->Slots) {
      int expected = kFree;
      if (slot.State.load() == kFree && slot.State.compare_exchange_strong(expected, kFilling)) return &slot;
    }
    SlotBlock* next = block->Next.load();
    if (next == nullptr) {
      std::unique_ptr<SlotBlock> added(new (std::nothrow) SlotBlock);
      if (!added) return nullptr;
      // Another thread may have linked one first: then its block is used, and this one goes.
      if (block->Next.compare_exchange_strong(next, added.get())) next = added.release();
    }
    block = next;
  }
}

// Gives the slot back. A slot the handler has claimed is not given back (the
// process is ending), and the path it reads is kept until it is done.
void Unlist(TemporaryFileSlot* slot) {
  if (slot == nullptr) return;
  for (int state : {kListed, kCreating}) {
    int expected = state;
    if (slot->State.compare_exchange_strong(expected, kFree)) return;
  }
  while (slot->State.load() == kRemoving) ::sched_yield();
}

// Lists a file about to be made at path, which stays where it is until the
// slot is given back. 0, or why the file may not be made: EINTR once the
// process is ending, ENOMEM when it cannot be listed.
int List(const std::string& path, TemporaryFileSlot*& listed) {
  listed = TakeSlot();
  if (listed == nullptr) return ENOMEM;
  listed->Path = path.c_str();
  listed->Creator = ::gettid();
  listed->State.store(kCreating);
  // Announced first, then the look at the flag: either the handler sees this
  // slot and waits for the file to be made, or this sees the flag.
  if (ending.load()) {
    Unlist(listed);
    listed = nullptr;
    return EINTR;
  }
  return 0;
}

// The file of a slot taken by List now exists. False when a removal that
// gave up waiting for it has passed it meanwhile: its maker removes it then.
bool Made(TemporaryFileSlot* slot) {
  int expected = kCreating;
  return slot->State.compare_exchange_strong(expected, kListed);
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
void RemoveListed(TemporaryFileSlot& slot, pid_t self, double giveUpAt) {
  for (;;) {
    int state = slot.State.load();
    if (state == kListed || (state == kCreating && (slot.Creator == self || Seconds() > giveUpAt))) {
      if (slot.State.compare_exchange_strong(state, kRemoving)) {
        ::unlink(slot.Path);
        slot.State.store(kRemoved);
      }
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
  for (SlotBlock* block = &firstBlock; block != nullptr; block = block->Next.load()) {
    for (TemporaryFileSlot& slot : block->Slots) RemoveListed(slot, self, giveUpAt);
  }
}

Result<std::unique_ptr<TemporaryFile>> TemporaryFile::Create(const std::string& target) {
  std::unique_ptr<TemporaryFile> made(new TemporaryFile);
  if (Status status = made->Make(target); !status) return status.Error();
  return made;
}

Status TemporaryFile::Make(const std::string& target) {
  const std::string folder = FolderPart(target);
  const std::string prefix = TemporaryFilePrefixIn(folder);
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    path_ = folder + prefix + RandomLetters();
    // Listed before it exists, so that no moment finds it made but unlisted.
    if ((error = List(path_, listed_)) != 0) break;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = errno;
    if (fd >= 0) file_ = NativeFile::Adopt(fd);
    if (fd >= 0 && Made(listed_)) return {};
    if (fd >= 0) {
      // Made after the process began to end: not left behind it.
      static_cast<void>(file_.Close());
      ::unlink(path_.c_str());
      error = EINTR;
    }
    Unlist(listed_);
    listed_ = nullptr;
  }
  committed_ = true;  // nothing was made, so nothing is to be removed
  return SystemError::FromCode(error);
}

TemporaryFile::~TemporaryFile() {
  static_cast<void>(Close());
  if (!committed_) ::unlink(path_.c_str());
  Unlist(listed_);
}

Status TemporaryFile::Close() { return file_.Close(); }

Status TemporaryFile::Reopen() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  file_ = NativeFile::Adopt(fd);
  return {};
}

Status TemporaryFile::CommitTo(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return LastError();
  committed_ = true;
  Unlist(listed_);
  listed_ = nullptr;
  return {};
}

void SyncFolderOf(const std::string& path) {
  std::string folder = FolderPart(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace inkweave::sys
