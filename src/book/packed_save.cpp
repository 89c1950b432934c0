#include "book/packed_save.h"

#include <cerrno>

#include "input/work_folder.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/zip_archive.h"

namespace inkweave {

namespace {

void ReportZipError(RunState& run, const std::string& archiveName, const std::string& message) {
  run.console.WriteLine(archiveName + " zip error : " + SystemToConsole(message));
  run.ExitStatus = kStatusZipFailed;
}

// Removes the packing work folder however the save ends.
class WorkFolderScope {
 public:
  explicit WorkFolderScope(std::string folder) : folder_(std::move(folder)) {}
  ~WorkFolderScope() { RemoveWorkFolder(folder_); }
  WorkFolderScope(const WorkFolderScope&) = delete;
  WorkFolderScope& operator=(const WorkFolderScope&) = delete;

 private:
  std::string folder_;
};

}  // namespace

void SavePacked(RunState& run, xml::Document& book, const std::string& outputFolder, const std::string& outputName) {
  const std::string workFolder = NextWorkFolder(run);
  WorkFolderScope scope(workFolder);
  const std::string archiveName = fs::WithTrailingDelimiter(outputFolder) + outputName + ".zip";
  if (!fs::CreateFolders(workFolder)) {
    ReportZipError(run, archiveName, fs::SystemErrorText(errno));
    return;
  }
  // The book goes into the archive under the last level of its name.
  const std::string savedBook = workFolder + fs::FileNamePart(outputName);
  book.SaveToFile(savedBook);  // a failure here fails the book
  try {
    zip::AddFileToArchive(archiveName, savedBook);
  } catch (const Exception& failure) {
    ReportZipError(run, archiveName, failure.Message());
  }
}

}  // namespace inkweave
