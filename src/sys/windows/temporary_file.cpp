#include "sys/temporary_file.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <random>
#include <thread>

#include "sys/fs.h"
#include "sys/path.h"
#include "sys/run_temporary_files.h"
#include "sys/windows/native.h"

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
// once by a second request to stop to remove them first
// (RemoveTemporaryFilesNow), however many there are. Windows calls the
// console's handler on a thread of its own while the workers go on: the list
// is a chain of blocks of slots that only grows, a block once linked is
// never moved or freed, and a slot is claimed before its path is read. A
// slot points at the path its TemporaryFile holds, which the owner keeps
// until the remover is done with it.
enum SlotState : int {
  kFree,
  kFilling,   // being taken: the path is being written
  kCreating,  // the path is written, the file is being made
  kListed,    // the file exists
  kRemoving,  // claimed by the remover, which reads the path
  kRemoved,   // the remover is done with it: the process is ending
};

constexpr int kSlotsPerBlock = 64;

}  // namespace

struct TemporaryFileSlot {
  std::atomic<int> State{kFree};
  const char* Path = nullptr;
};

namespace {

struct SlotBlock {
  TemporaryFileSlot Slots[kSlotsPerBlock];
  std::atomic<SlotBlock*> Next{nullptr};
};
SlotBlock firstBlock;
// Set by the remover before it looks at the slots: no file is made after.
std::atomic<bool> ending{false};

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
      if (block->Next.compare_exchange_strong(next, added.get())) next = added.release();
    }
    block = next;
  }
}

void Unlist(TemporaryFileSlot* slot) {
  if (slot == nullptr) return;
  for (int state : {kListed, kCreating}) {
    int expected = state;
    if (slot->State.compare_exchange_strong(expected, kFree)) return;
  }
  while (slot->State.load() == kRemoving) std::this_thread::yield();
}

// Lists a file about to be made at path. Ok, or why the file may not be
// made: Interrupted once the process is ending, NoMemory when it cannot be
// listed.
Status List(const std::string& path, TemporaryFileSlot*& listed) {
  listed = TakeSlot();
  if (listed == nullptr) return SystemError(ErrorKind::NoMemory);
  listed->Path = path.c_str();
  listed->State.store(kCreating);
  if (ending.load()) {
    Unlist(listed);
    listed = nullptr;
    return SystemError(ErrorKind::Interrupted);
  }
  return {};
}

bool Made(TemporaryFileSlot* slot) {
  int expected = kCreating;
  return slot->State.compare_exchange_strong(expected, kListed);
}

// Removes the file of one slot; one being made this moment is waited for
// until giveUpAt.
void RemoveListed(TemporaryFileSlot& slot, std::chrono::steady_clock::time_point giveUpAt) {
  for (;;) {
    int state = slot.State.load();
    if (state == kListed || (state == kCreating && std::chrono::steady_clock::now() > giveUpAt)) {
      if (slot.State.compare_exchange_strong(state, kRemoving)) {
        ::DeleteFileW(SystemPath(slot.Path).c_str());
        slot.State.store(kRemoved);
      }
      continue;
    }
    if (state != kCreating) return;
    std::this_thread::yield();
  }
}

}  // namespace

void RemoveTemporaryFilesNow() {
  ending.store(true);
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (SlotBlock* block = &firstBlock; block != nullptr; block = block->Next.load()) {
    for (TemporaryFileSlot& slot : block->Slots) RemoveListed(slot, giveUpAt);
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
  Status status = SystemError(ErrorKind::Exists);
  for (int attempt = 0; attempt < kAttempts && !status && status.Error().Kind() == ErrorKind::Exists; ++attempt) {
    path_ = folder + prefix + RandomLetters();
    if (!(status = List(path_, listed_))) break;
    // A new file only: never one that is there, nor a link.
    HANDLE handle = ::CreateFileW(SystemPath(path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) status = LastError();
    if (handle != INVALID_HANDLE_VALUE) file_ = NativeFile::Adopt(handle);
    if (handle != INVALID_HANDLE_VALUE && Made(listed_)) return {};
    if (handle != INVALID_HANDLE_VALUE) {
      // Made after the process began to end: not left behind it.
      static_cast<void>(file_.Close());
      ::DeleteFileW(SystemPath(path_).c_str());
      status = SystemError(ErrorKind::Interrupted);
    }
    Unlist(listed_);
    listed_ = nullptr;
  }
  committed_ = true;  // nothing was made, so nothing is to be removed
  return status;
}

TemporaryFile::~TemporaryFile() {
  static_cast<void>(Close());
  if (!committed_) ::DeleteFileW(SystemPath(path_).c_str());
  Unlist(listed_);
}

Status TemporaryFile::Close() { return file_.Close(); }

Status TemporaryFile::Reopen() {
  // Writing is what flushing takes on Windows; others may still read it.
  HANDLE handle = ::CreateFileW(SystemPath(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  file_ = NativeFile::Adopt(handle);
  return {};
}

Status TemporaryFile::CommitTo(const std::string& target) {
  // Through to the disk before the call returns. A target that another
  // program holds open cannot be replaced: that fails, and is not tried again.
  if (!::MoveFileExW(SystemPath(path_).c_str(), SystemPath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  committed_ = true;
  Unlist(listed_);
  listed_ = nullptr;
  return {};
}

// MOVEFILE_WRITE_THROUGH has made the rename durable already.
void SyncFolderOf(const std::string&) {}

}  // namespace inkweave::sys
