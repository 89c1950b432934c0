#include "run/run.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "input/run_folder.h"
#include "input/work_folder.h"
#include "input/zip_input.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "run/arguments.h"
#include "run/interruption.h"
#include "run/key_wait.h"
#include "run/progress.h"

namespace inkweave {

namespace {

// The version comes from the build (the project's version in CMakeLists.txt).
const char kBanner[] = "Inkweave (версия " INKWEAVE_VERSION ")";
const char kKeyPrompt[] = "Нажмите любую клавишу";

const char* const kUsage[] = {
    "переносит примечания fb2-файла в текст книги",
    "",
    "Использование:",
    "Inkweave <Путь к fb2-файлам> [/O<Выходной путь>] [/F] [/R] [/Z] [/E] [/D] [/<n>]",
    "Параметры:",
    "/F - файлы создаются с именем по виду",
    "Первая буква фамилии автора\\Автор\\Автор-(Серия)Наименование.UnNotes.fb2",
    "/R - обрабатываются поддиректории",
    "/Z - архивировать результирующий файл в zip",
    "/<n> - где n 1,2 или 3 - режим вида примечаний",
    "\t1 - [сноска] [примечание] - режим по умолчанию",
    "\t2 - [текст сноски, примечание]",
    "\t3 - [примечание]",
    "/E - примечания создаются в курсиве",
    "/D - удаление внедренных в тело примечаний (приведение файла к исходному виду)",
};

// The folder of the running executable, with a trailing "/".
std::string ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : fs::FolderPart(self.string());
}

// The system's temporary folder (TMPDIR, else /tmp). When that is not a
// folder, still the path it names, so that a failure shows what was tried.
std::string TemporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (!ec) return base.string();
  const char* named = std::getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? named : "/tmp";
}

// Makes the run's private work folder: an unpredictable name, mode 0700.
// The folders of earlier runs that were killed go first. Returns whether it
// was made; path is the folder made or the one tried, with a trailing "/".
bool CreateTempDir(std::string& path) {
  const std::string temporaryFolder = fs::WithTrailingDelimiter(TemporaryFolder());
  RemoveStaleRunFolders(temporaryFolder);
  std::string pattern = temporaryFolder + kRunFolderPrefix + "XXXXXX";
  bool made = ::mkdtemp(pattern.data()) != nullptr;
  path = pattern + "/";
  return made;
}

// Empties and removes the work folder once; later calls find nothing to do.
void RemoveTempDir(RunState& run) {
  if (run.TempDir.empty()) return;
  RemoveRunFolder(run.TempDir);
  run.TempDir.clear();
}

void WalkInputs(RunState& run, const InputHandlers& handlers, Console& errors) {
  const size_t count = run.InputList.size();
  for (size_t i = 0; i < count; ++i) {
    std::string entry = run.InputList[i];
    if (int error = fs::LookUpError(entry); error != 0) {
      // Nothing to walk: said on standard error, the console lines stay as they are.
      errors.WriteLine("inkweave: " + Console::Path(entry) + ": " + fs::SystemErrorText(error));
      continue;
    }
    if (fs::FileExists(entry)) {
      ProcessPath(run, entry, handlers);
    } else {
      ProcessPath(run, fs::WithTrailingDelimiter(entry), handlers);
    }
  }
}

void EndRun(RunState& run, const RunSeams& seams) {
  if (run.BooksDone == 0 && run.ExitStatus == kStatusOk) {
    for (const char* line : kUsage) run.console.WriteLine(run.console.Own(line));
    run.ExitStatus = kStatusUsageShown;
  }
  if (run.ExitStatus != kStatusOk) WaitForKey(run.console, kKeyPrompt, seams.keyInput);
}

// The handlers the walk hands books and archives to, telling the progress
// line of each.
InputHandlers ShowingProgress(const InputHandlers& inner, RunState& run, Progress& progress) {
  return InputHandlers{[&run, &progress, processBook = inner.processBook](const BookSource& book) {
                         const int done = run.BooksDone;
                         progress.BookStarted(book);
                         processBook(book);
                         progress.BookEnded(run.BooksDone == done);
                       },
                       [&progress, processZip = inner.processZip](const BookSource& archive) {
                         progress.ArchiveStarted();
                         processZip(archive);
                       }};
}

void Run(RunState& run, const std::vector<std::string>& args, const RunSeams& seams, Console& errors) {
  // The note index and both documents live until the end of the run.
  BookWork work;
  Progress progress(errors, run.console);
  InputHandlers handlers;
  if (seams.handlers) {
    handlers = ShowingProgress(seams.handlers(run, work), run, progress);
  } else {
    handlers = ShowingProgress(
        {[&run, &work](const BookSource& book) { ProcessBook(run, work, book); },
         [&run, &handlers](const BookSource& archive) { ProcessZip(run, archive, handlers); }},
        run, progress);
  }
  run.ExeDir = ExecutableFolder();

  run.console.WriteLine(run.console.Own(kBanner));
  std::string tempDir;
  if (!CreateTempDir(tempDir)) {
    run.console.WriteLine(run.console.Own("Не могу создать ") + Console::Path(tempDir));
    WaitForKey(run.console, kKeyPrompt, seams.keyInput);
    return;
  }
  run.TempDir = tempDir;
  // Held until the run ends, however it ends: a run that finds the lock free
  // knows this folder is left over and removes it.
  std::optional<fs::HeldLock> lock = LockRunFolder(tempDir);

  ParseArguments(run, args);
  if (run.ExitStatus == kStatusOk) WalkInputs(run, handlers, errors);
  progress.Finish();
  // The work folder is no longer needed: it goes before the key wait, so a
  // run ended at the prompt (Ctrl+C included) leaves nothing behind.
  RemoveTempDir(run);
  EndRun(run, seams);
}

// The run-level report: one line, class name and message. A console that
// cannot take even this line leaves nothing more to do.
void ReportFailure(Console& console, const char* className, const std::string& message) {
  try {
    console.WriteLine(console.Message(className) + ": " + console.Message(message));
  } catch (const std::exception&) {
  }
}

}  // namespace

int RunInkweave(const std::vector<std::string>& args, Console& console, const RunSeams& seams) {
  RunState run(console);
  Console standardError(2);
  Console& errors = seams.errors != nullptr ? *seams.errors : standardError;
  InterruptionHandlers interruptions;
  try {
    Run(run, args, seams, errors);
  } catch (const RunInterrupted&) {
    // Stopped between two books: the work folder goes below, and the caller
    // ends the process by the signal.
  } catch (const Exception& failure) {
    ReportFailure(console, failure.ClassName(), failure.Message());
  } catch (const std::bad_alloc&) {
    ReportFailure(console, "EOutOfMemory", "Out of memory");
  } catch (const std::exception& failure) {
    ReportFailure(console, "Exception", failure.what());
  }
  RemoveTempDir(run);
  return 0;
}

}  // namespace inkweave
