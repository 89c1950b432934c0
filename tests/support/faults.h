// Failures a test makes a run of the binary meet, as a full or small disk or
// a limit on threads would, and counts of what the run did. On POSIX a
// library that the run loads first (posix/fault_library.cpp) brings them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace inkweave::test {

struct Faults {
  // The n-th call that writes to the file system fails as on a full disk
  // (0: none): write, pwrite, fwrite, copy_file_range, fsync, fdatasync,
  // ftruncate, rename, renameat, mkdir, mkdirat, counted from the start of
  // the process; writes to standard output and error are not counted.
  long FailingWrite = 0;
  // A file into which the run writes how many such calls it made, at its end.
  std::string WriteCountFile{};
  // The n-th start of a thread fails, and every one after it, as at a limit
  // on the processes of a user (0: none).
  long FailingThread = 0;
  // A file into which the run writes how many paths it resolved, at its end:
  // work done once per book tells from work done once per pair of books.
  std::string ResolvedCountFile{};
  // Every file system seems to hold this many bytes, with this many free.
  struct Disk {
    std::uint64_t Total = 0;
    std::uint64_t Available = 0;
  };
  std::optional<Disk> DiskSpace{};
};

// Why faults cannot be brought into the runs of this build, or nothing.
std::optional<std::string> WhyNoFaults();

// Adds what makes a run meet the faults to its options.
void InjectFaults(const Faults& faults, RunOptions& options);

}  // namespace inkweave::test
