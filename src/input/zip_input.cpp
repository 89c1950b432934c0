#include "input/zip_input.h"

#include <cerrno>

#include "input/work_folder.h"
#include "input/zip_replace_prompt.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/zip_archive.h"

namespace inkweave {

namespace {

void ReportUnzipError(RunState& run, const std::string& archivePath, const std::string& message) {
  run.console.WriteLine(archivePath + " unzip error : " + SystemToConsole(message));
  run.ExitStatus = kStatusUnzipFailed;
}

// Unpacks the archive into the work folder. False, after the report, when
// the folder cannot be made or the extraction fails.
bool Unpack(RunState& run, const std::string& archivePath, const std::string& workFolder) {
  if (!fs::CreateFolders(workFolder)) {
    ReportUnzipError(run, archivePath, fs::SystemErrorText(errno));
    return false;
  }
  zip::ExtractSettings settings;
  settings.replaceExisting = ConsoleReplaceQuestion(run.console);
  try {
    zip::ExtractArchive(archivePath, workFolder, settings);
    return true;
  } catch (const Exception& failure) {
    ReportUnzipError(run, archivePath, failure.Message());
    return false;
  }
}

// Removes the work folder and puts back the output folder of books from
// archives, however the walk ends.
class ArchiveScope {
 public:
  ArchiveScope(RunState& run, std::string workFolder, const std::string& archivePath)
      : run_(run), workFolder_(std::move(workFolder)), savedOutputDir_(run.ArchiveOutputDir) {
    // Books from this archive, and from archives inside it, are written
    // beside the outermost archive on disk.
    if (run.ArchiveOutputDir.empty()) {
      std::string folder = fs::FolderPart(archivePath);
      run.ArchiveOutputDir = folder.empty() ? "./" : folder;
    }
  }
  ~ArchiveScope() {
    RemoveWorkFolder(workFolder_);
    run_.ArchiveOutputDir = savedOutputDir_;
  }
  ArchiveScope(const ArchiveScope&) = delete;
  ArchiveScope& operator=(const ArchiveScope&) = delete;

 private:
  RunState& run_;
  std::string workFolder_;
  std::string savedOutputDir_;
};

}  // namespace

void ProcessZip(RunState& run, const std::string& ArchivePath, const InputHandlers& handlers) {
  const std::string workFolder = NextWorkFolder(run);
  ArchiveScope scope(run, workFolder, ArchivePath);
  // An earlier failure elsewhere in the run does not keep this archive's books back.
  if (Unpack(run, ArchivePath, workFolder)) ProcessPath(run, workFolder, handlers);
}

}  // namespace inkweave
