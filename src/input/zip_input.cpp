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

}  // namespace

void ProcessZip(RunState& run, const BookSource& archive, const InputHandlers& handlers) {
  const std::string workFolder = NextWorkFolder(run);
  WorkFolderScope scope(workFolder);
  // An earlier failure elsewhere in the run does not keep this archive's books back.
  if (Unpack(run, archive.path, workFolder)) ProcessWorkFolder(run, workFolder, archive, handlers);
}

}  // namespace inkweave
