// Numbered work folders in the run's private folder, for unpacked archives
// and for outputs being packed.
#pragma once

#include <string>
#include <utility>

#include "run/run_state.h"

namespace inkweave {

// Takes the next number from TempSerial and returns TempDir + "Tmp" + number
// + "/". Creates nothing.
std::string NextWorkFolder(RunState& run);

// Empties the work folder with ClearFolder and removes it; results ignored.
void RemoveWorkFolder(const std::string& folder);

// Removes a work folder however the scope that uses it ends.
class WorkFolderScope {
 public:
  explicit WorkFolderScope(std::string folder) : folder_(std::move(folder)) {}
  ~WorkFolderScope() { RemoveWorkFolder(folder_); }
  WorkFolderScope(const WorkFolderScope&) = delete;
  WorkFolderScope& operator=(const WorkFolderScope&) = delete;

 private:
  std::string folder_;
};

}  // namespace inkweave
