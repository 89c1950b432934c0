// Faults on POSIX: the fault library loaded with LD_PRELOAD, told what to do
// through the environment.
#include "support/faults.h"

#include "support/program.h"

namespace inkweave::test {

// Gives the reason a test of faults has to be skipped, or nothing when the library can be loaded
// into the program.
std::optional<std::string> WhyNoFaults() {
  if (kAddressSanitizer) return "the fault library would load before the sanitizer, which must come first";
  if (RunsUnderWrapper()) return "the wrapper loads the program itself";
  if (!ProgramIsPosix()) return "the fault library is loaded with LD_PRELOAD, which only a POSIX system has";
  return std::nullopt;
}

// Only adds to options.Env, so it must come before RunProgram. A count of 0 or an empty path
// leaves its variable unset, which the library takes as no such fault.
void InjectFaults(const Faults& faults, RunOptions& options) {
  options.Env["LD_PRELOAD"] = INKWEAVE_FAULT_LIBRARY;
  if (faults.FailingWrite > 0) options.Env["INKWEAVE_FAULT_AT"] = std::to_string(faults.FailingWrite);
  if (!faults.WriteCountFile.empty()) options.Env["INKWEAVE_FAULT_COUNT"] = faults.WriteCountFile;
  if (faults.FailingThread > 0) options.Env["INKWEAVE_FAULT_THREAD"] = std::to_string(faults.FailingThread);
  if (!faults.ResolvedCountFile.empty()) options.Env["INKWEAVE_COUNT_RESOLVED"] = faults.ResolvedCountFile;
  if (faults.DiskSpace) {
    // Total 1000 and Available 10 become "1000 10", the two numbers that the library's sscanf
    // expects in this order.
    options.Env["INKWEAVE_FAULT_DISK_SPACE"] =
        std::to_string(faults.DiskSpace->Total) + " " + std::to_string(faults.DiskSpace->Available);
  }
}

}  // namespace inkweave::test
