#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target) {
  const std::string folder = FolderPart(target);
  creationError_ = EEXIST;
  for (int attempt = 0; attempt < kAttempts && creationError_ == EEXIST; ++attempt) {
    path_ = folder + kPrefix + RandomLetters();
    file_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file_.IsOpen()) {
      creationError_ = 0;
      return;
    }
    creationError_ = errno;
  }
  committed_ = true;  // nothing was made, so nothing is to be removed
}

TemporaryFile::~TemporaryFile() {
  Close();
  if (!committed_) ::unlink(path_.c_str());
}

int TemporaryFile::Close() { return file_.Close(); }

int TemporaryFile::CommitTo(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
  committed_ = true;
  return 0;
}

void SyncFolderOf(const std::string& path) {
  std::string folder = FolderPart(path);
  FileDescriptor handle(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.IsOpen()) ::fsync(handle.Get());
}

}  // namespace inkweave::fs
