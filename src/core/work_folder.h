// The run's private folder and the numbered work folders in it, where
// archives are unpacked.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "sys/path.h"

namespace inkweave {

// Empties the work folder with ClearFolder and removes it; results ignored.
void RemoveWorkFolder(const std::string& folder);

// Removes a work folder when the last owner lets it go: the walk of an
// archive's folder, and each book from it until its result is committed.
class WorkFolderScope {
 public:
  explicit WorkFolderScope(std::string folder) : folder_(std::move(folder)) {}
  ~WorkFolderScope() { RemoveWorkFolder(folder_); }
  WorkFolderScope(const WorkFolderScope&) = delete;
  WorkFolderScope& operator=(const WorkFolderScope&) = delete;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// The run's private folder, TempDir, and the numbers of the work folders in it.
class Workspace {
 public:
  // tempDir ends with a delimiter.
  explicit Workspace(std::string tempDir) : tempDir_(std::move(tempDir)) {}

  const std::string& TempDir() const { return tempDir_; }
  // The next work folder: TempDir + "Tmp" + the next number + "/". The first
  // is number 1, and no number comes twice. Creates nothing.
  std::string NextWorkFolder() { return tempDir_ + "Tmp" + std::to_string(++tempSerial_) + sys::Delimiter(); }
  int TempSerial() const { return tempSerial_; }

 private:
  std::string tempDir_;
  int tempSerial_ = 0;  // the last number given
};

}  // namespace inkweave
