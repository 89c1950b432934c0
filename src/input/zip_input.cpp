#include "input/zip_input.h"

#include <cerrno>
#include <memory>
#include <new>

#include "base/exceptions.h"
#include "input/zip_replace_prompt.h"
#include "sys/fs.h"
#include "zip/archive.h"

namespace inkweave {

namespace {

// The unzip error line, written in its turn among the books' results.
void ReportUnzipError(Unpacking& unpacking, const std::string& archivePath, const std::string& message) {
  Console& console = unpacking.RunConsole;
  Report& report = unpacking.RunReport;
  unpacking.Order.InTurn(
      [&console, &report, line = Console::Path(archivePath) + " unzip error : " + console.Message(message)] {
        console.WriteLine(line);
        report.ExitStatus = kStatusUnzipFailed;
      });
}

// The replace question, asked below the lines of every book before it.
zip::ReplaceQuestion QuestionInTurn(Unpacking& unpacking) {
  zip::ReplaceQuestion ask = ConsoleReplaceQuestion(unpacking.RunConsole, unpacking.Input);
  return [&unpacking, ask](const std::string& name) {
    unpacking.Order.Settle();
    return ask(name);
  };
}

// Unpacks the archive into the work folder, within the budget. False, after
// the report, when the folder cannot be made or the extraction fails (memory
// running out included).
bool Unpack(Unpacking& unpacking, const BookSource& archive, const std::string& workFolder, zip::UnpackBudget& budget) {
  const std::string archivePath = archive.Shown(archive.Path);
  if (!fs::CreateFolders(workFolder)) {
    ReportUnzipError(unpacking, archivePath, fs::SystemErrorText(errno));
    return false;
  }
  zip::ExtractSettings settings;
  settings.ReplaceExisting = QuestionInTurn(unpacking);
  settings.Budget = &budget;
  settings.ReportSkipped = [&](const std::string& member, const std::string& reason) {
    ReportUnzipError(unpacking, archivePath, member + ": " + reason);
  };
  const auto failure = CatchFailure([&] { zip::ExtractArchive(archive.Path, workFolder, settings); });
  if (failure) ReportUnzipError(unpacking, archivePath, failure->Message);
  return !failure;
}

}  // namespace

void ProcessZip(Unpacking& unpacking, const BookSource& archive, const InputHandlers& handlers) {
  auto workFolder = std::make_shared<WorkFolderScope>(unpacking.Folders.NextWorkFolder());
  // An archive on disk sets the bound of what it, with the archives inside
  // it, may unpack; those share it, so that nesting cannot multiply it.
  std::shared_ptr<zip::UnpackBudget> budget = archive.UnpackBudget;
  if (!archive.FromArchive || !budget) budget = std::make_shared<zip::UnpackBudget>(zip::UnpackBoundFor(archive.Path));
  // An earlier failure elsewhere in the run does not keep this archive's books back.
  if (Unpack(unpacking, archive, workFolder->Folder(), *budget)) {
    ProcessWorkFolder(workFolder, archive, budget, handlers);
  }
}

}  // namespace inkweave
