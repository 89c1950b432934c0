#include "input/zip_input.h"

#include <cerrno>
#include <new>
#include <optional>

#include "input/work_folder.h"
#include "input/zip_replace_prompt.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/zip_archive.h"

namespace inkweave {

namespace {

void ReportUnzipError(RunState& run, const std::string& archivePath, const std::string& message) {
  run.console.WriteLine(Console::Path(archivePath) + " unzip error : " + run.console.Message(message));
  run.ExitStatus = kStatusUnzipFailed;
}

// Unpacks the archive into the work folder, within the budget. False, after
// the report, when the folder cannot be made or the extraction fails (memory
// running out included).
bool Unpack(RunState& run, const BookSource& archive, const std::string& workFolder, zip::UnpackBudget& budget) {
  const std::string archivePath = archive.Shown(archive.path);
  if (!fs::CreateFolders(workFolder)) {
    ReportUnzipError(run, archivePath, fs::SystemErrorText(errno));
    return false;
  }
  zip::ExtractSettings settings;
  settings.replaceExisting = ConsoleReplaceQuestion(run.console);
  settings.budget = &budget;
  settings.reportSkipped = [&run, &archivePath](const std::string& member, const std::string& reason) {
    ReportUnzipError(run, archivePath, member + ": " + reason);
  };
  try {
    zip::ExtractArchive(archive.path, workFolder, settings);
    return true;
  } catch (const Exception& failure) {
    ReportUnzipError(run, archivePath, failure.Message());
  } catch (const std::bad_alloc&) {
    ReportUnzipError(run, archivePath, "Out of memory");
  }
  return false;
}

// The unpacking budget of an archive on disk, which the archives found inside
// it share, so that archives nested in archives cannot multiply it; put back
// as it was when the archive is done.
class BudgetScope {
 public:
  BudgetScope(RunState& run, const BookSource& archive) : run_(run), saved_(run.ArchiveBudget) {
    if (!archive.fromArchive || saved_ == nullptr) {
      own_.emplace(zip::UnpackBoundFor(archive.path));
      run.ArchiveBudget = &*own_;
    }
  }
  ~BudgetScope() { run_.ArchiveBudget = saved_; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

  zip::UnpackBudget& Budget() { return *run_.ArchiveBudget; }

 private:
  RunState& run_;
  zip::UnpackBudget* saved_;
  std::optional<zip::UnpackBudget> own_;
};

}  // namespace

void ProcessZip(RunState& run, const BookSource& archive, const InputHandlers& handlers) {
  const std::string workFolder = NextWorkFolder(run);
  WorkFolderScope scope(workFolder);
  BudgetScope budget(run, archive);
  // An earlier failure elsewhere in the run does not keep this archive's books back.
  if (Unpack(run, archive, workFolder, budget.Budget())) ProcessWorkFolder(run, workFolder, archive, handlers);
}

}  // namespace inkweave
