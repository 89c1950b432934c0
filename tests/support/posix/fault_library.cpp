// A library to load into a run with LD_PRELOAD that makes one call which
// writes to the file system fail, as a full disk would: the n-th of write,
// pwrite, fwrite, copy_file_range, fsync, fdatasync, ftruncate, rename,
// renameat, mkdir and mkdirat, counted from the start of the process (writes
// to standard output and error are not counted). INKWEAVE_FAULT_AT=n picks
// the call (0 or unset: none fails); INKWEAVE_FAULT_COUNT=path makes the
// process write the number of such calls it made to that file at its end.
// Apart from these, INKWEAVE_FAULT_THREAD=n makes the n-th call of
// pthread_create fail, and every one after it, as a limit on the processes
// of a user does; INKWEAVE_COUNT_RESOLVED=path makes the process write the
// number of paths it resolved (calls of realpath) to that file at its end,
// for a test to tell work done once per book from work done once per pair of
// books; and INKWEAVE_FAULT_DISK_SPACE="total available" (bytes) makes
// statvfs give every file system those figures, as a small disk would.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::atomic<long> calls{0};
std::atomic<long> resolved{0};

long FailAt() {
  static const long at = [] {
    const char* text = std::getenv("INKWEAVE_FAULT_AT");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  return at;
}

// Counts the call; true when it is the one to fail, with errno set.
bool Fails() {
  long number = ++calls;
  if (number != FailAt()) return false;
  errno = ENOSPC;
  return true;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Writes the count into the file that the variable names, if any.
void WriteCount(const char* variable, long count) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return;
  static auto realWrite = Real<ssize_t (*)(int, const void*, size_t)>("write");
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = std::to_string(count) + "\n";
  realWrite(fd, text.data(), text.size());
  ::close(fd);
}

struct CountOnExit {
  ~CountOnExit() {
    WriteCount("INKWEAVE_FAULT_COUNT", calls.load());
    WriteCount("INKWEAVE_COUNT_RESOLVED", resolved.load());
  }
} countOnExit;

// The figures INKWEAVE_FAULT_DISK_SPACE gives, put into what statvfs read.
void InjectDiskSpace(struct statvfs& figures) {
  static const char* const given = std::getenv("INKWEAVE_FAULT_DISK_SPACE");
  unsigned long long total = 0, available = 0;
  if (given == nullptr || std::sscanf(given, "%llu %llu", &total, &available) != 2) return;
  figures.f_frsize = 1;
  figures.f_blocks = total;
  figures.f_bfree = available;
  figures.f_bavail = available;
}

}  // namespace

extern "C" {

int statvfs(const char* path, struct statvfs* figures) {
  static auto real = Real<int (*)(const char*, struct statvfs*)>("statvfs");
  const int result = real(path, figures);
  if (result == 0) InjectDiskSpace(*figures);
  return result;
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > STDERR_FILENO && Fails()) return -1;
  return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (Fails()) return -1;
  return real(fd, data, size, offset);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto real = Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (stream != stdout && stream != stderr && Fails()) return 0;
  return real(data, size, count, stream);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned int flags) {
  static auto real = Real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
  if (Fails()) return -1;
  return real(in, inOffset, out, outOffset, size, flags);
}

int fsync(int fd) {
  static auto real = Real<int (*)(int)>("fsync");
  if (Fails()) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = Real<int (*)(int)>("fdatasync");
  if (Fails()) return -1;
  return real(fd);
}

int ftruncate(int fd, off_t length) {
  static auto real = Real<int (*)(int, off_t)>("ftruncate");
  if (Fails()) return -1;
  return real(fd, length);
}

int rename(const char* from, const char* to) {
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  if (Fails()) return -1;
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  if (Fails()) return -1;
  return real(fromFolder, from, toFolder, to);
}

int mkdir(const char* path, mode_t mode) {
  static auto real = Real<int (*)(const char*, mode_t)>("mkdir");
  if (Fails()) return -1;
  return real(path, mode);
}

int mkdirat(int folder, const char* path, mode_t mode) {
  static auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
  if (Fails()) return -1;
  return real(folder, path, mode);
}

char* realpath(const char* path, char* into) {
  static auto real = Real<char* (*)(const char*, char*)>("realpath");
  ++resolved;
  return real(path, into);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static auto real = Real<Create>("pthread_create");
  static const long failFrom = [] {
    const char* text = std::getenv("INKWEAVE_FAULT_THREAD");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  static std::atomic<long> threads{0};
  if (failFrom > 0 && ++threads >= failFrom) return EAGAIN;
  return real(thread, attributes, start, argument);
}

}  // extern "C"
