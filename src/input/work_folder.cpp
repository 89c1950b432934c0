/*
 * Names work folders from the run's counter and removes them, contents first.
 */
#include "input/work_folder.h"

#include "input/clear_folder.h"
#include "platform/fs.h"

namespace inkweave {

std::string NextWorkFolder(RunState& run) {
  // Raised before use: a TempSerial of 4 gives "Tmp5/".
  ++run.TempSerial;
  return run.TempDir + "Tmp" + std::to_string(run.TempSerial) + "/";
}

void RemoveWorkFolder(const std::string& folder) {
  ClearFolder(folder);
  fs::RemoveEmptyFolder(folder);
}

}  // namespace inkweave
