#include "input/zip_input.h"

#include "platform/exceptions.h"

namespace inkweave {

// Placeholder until zip input is built: archives are not opened yet.
void ProcessZip(RunState& run, const std::string& ArchivePath, const InputHandlers&) {
  run.console.WriteLine(ArchivePath + " unzip error : zip input is not built yet");
  run.ExitStatus = kStatusUnzipFailed;
}

}  // namespace inkweave
