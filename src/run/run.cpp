#include "run/run.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "base/exceptions.h"
#include "book/commit.h"
#include "book/output_ledger.h"
#include "book/pipeline.h"
#include "book/saving.h"
#include "core/interruption.h"
#include "core/options.h"
#include "core/ordered_jobs.h"
#include "core/run_folder.h"
#include "core/source_turns.h"
#include "core/work_folder.h"
#include "input/zip_input.h"
#include "run/arguments.h"
#include "run/key_wait.h"
#include "run/progress.h"
#include "run/texts.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "sys/stop_requests.h"
#include "zip/archive.h"

namespace inkweave {

namespace {

constexpr int kMostWorkers = 256;
// Books in flight per worker: enough to keep every worker busy while a large
// book at the head of the order holds the commits back and the others go on
// with the small books behind it (with 3, two workers ran a library of
// mixed sizes hardly faster than one). Memory is bounded by the
// weight below, not by this count; the count is capped all the same, since
// every book worked out keeps its result (a staged file, closed, or its saved
// bytes) until its commit.
constexpr std::size_t kJobsPerWorker = 16;
constexpr std::size_t kMostJobsInFlight = 128;
// What the books in flight may take in memory together, from their loading to
// their commits, whatever the number of workers: two books of 30 MB side by
// side. A book is counted at first at what its file suggests
// (MemoryToWorkOut), then at what it really holds as it is worked out.
constexpr std::uint64_t kMemoryInFlight = std::uint64_t{320} << 20;
// What the books in flight may take together beyond what their files
// promised: as much as one book's embedding may add. A book that grows past
// its estimate is a rare one (notes that copy copies of notes), and with it
// many workers would otherwise hold many such books where one or two hold
// one or two.
constexpr std::uint64_t kGrowthInFlight = std::uint64_t{64} << 20;

// The largest member of an archive kept in memory: its job, which holds it
// besides what the book takes, still fits the memory in flight.
std::uint64_t MemberMemory(const Options& options) {
  const std::uint64_t perByte = MemoryToWorkOut(1, options) - MemoryToWorkOut(0, options);
  return kMemoryInFlight / (perByte + 1);
}

// The bytes a book is read from: its file, or its archive member, as the
// walk had it unpacked already (an archive of several books), whatever the
// archive's directory says; as the directory says when its job unpacks it.
std::uint64_t SizeToRead(const BookSource& book) {
  if (!book.Member) return sys::FileSize(book.Path).ValueOr(0);
  if (const std::string* bytes = book.Member->Bytes(); bytes != nullptr && !bytes->empty()) return bytes->size();
  if (const std::string file = book.Member->File(); !file.empty()) return sys::FileSize(file).ValueOr(0);
  return book.Member->DeclaredSize();
}

// Said once on standard error when the system would not start every worker:
// the run goes on with those that started, or on its own thread.
void ReportWorkersNotStarted(const OrderedJobs& jobs, int asked, Console& errors) {
  if (!jobs.StartFailure()) return;
  errors.WriteLine("inkweave: could not start " + std::to_string(jobs.WorkersNotStarted()) + " of " +
                   std::to_string(asked) + " workers: " + jobs.StartFailure()->Message() + "; going on with " +
                   std::to_string(jobs.Workers()));
}

// Lists every input before any is read, so that no output of the run is
// taken for an input, and notes in which turn each file on disk is read.
std::vector<std::string> ListInputs(const Options& options, Console& errors, Report& report) {
  std::vector<std::string> files;
  for (const std::string& entry : options.InputList) {
    if (sys::Status found = sys::LookUp(entry); !found) {
      // Nothing to walk: said on standard error, the console lines stay as
      // they are, and the run fails.
      errors.WriteLine("inkweave: " + Console::Path(entry) + ": " + found.Error().Message());
      report.OtherFailure = true;
      continue;
    }
    ListPath(sys::FileExists(entry) ? entry : sys::WithTrailingDelimiter(entry), options.Recurse, files);
  }
  return files;
}

SourceTurns TurnsOf(const std::vector<std::string>& files) {
  SourceTurns turns;
  for (std::size_t turn = 0; turn < files.size(); ++turn) turns.Add(files[turn], turn);
  return turns;
}

void WriteUsage(Console& console) {
  for (const char* line : texts::kUsage) console.WriteLine(console.Own(line));
}

void EndRun(Console& console, Report& report, const RunSeams& seams) {
  if (report.BooksDone == 0 && report.ExitStatus == kStatusOk) {
    WriteUsage(console);
    report.ExitStatus = kStatusUsageShown;
  }
  if (report.ExitStatus != kStatusOk) WaitForKey(console, texts::kKeyPrompt, seams.KeyInput);
}

// The walk over the inputs: books worked out on the workers, results, and
// the walk's own lines, committed in walk order on this thread.
class Walk {
 public:
  Walk(const Options& options, Console& console, Report& report, Console& errors, Workspace& workspace, int workers,
       const RunSeams& seams)
      : options_(options),
        report_(report),
        errors_(errors),
        committer_{options, report, console, outputs_, [this] { return MakeRoom(); }},
        progress_(errors, console),
        jobs_({workers, std::min(kJobsPerWorker * static_cast<std::size_t>(workers), kMostJobsInFlight),
               kMemoryInFlight, kGrowthInFlight}),
        unpacking_{workspace, console, report, jobs_, seams.KeyInput, MemberMemory(options)} {
    ReportWorkersNotStarted(jobs_, workers, errors);
    for (int i = 0; i < jobs_.Workers(); ++i) {
      works_.push_back(std::make_unique<BookWork>());
      works_.back()->Weight = &jobs_.WeightOfJobAt(i);
    }
    handlers_ = seams.Handlers ? seams.Handlers(console, report, workspace) : Handlers();
  }

  void Go() {
    try {
      const std::vector<std::string> files = ListInputs(options_, errors_, report_);
      outputs_.ReadsSources(TurnsOf(files));
      for (std::size_t turn = 0; turn < files.size(); ++turn) ProcessListedFile(files[turn], turn, handlers_);
    } catch (const RunInterrupted&) {
      // Stopped between two books: the oldest book handed on and not yet
      // committed is the one a single worker would have had in hand; it is
      // finished, and what came after it is dropped. Outputs waiting for a
      // file that will not be read now go in place.
      if (!stoppedAfterCommit_) FinishOldest();
      LandWaitingOutputs(committer_, std::nullopt);
      throw;
    }
    jobs_.Settle();
    LandWaitingOutputs(committer_, std::nullopt);
    progress_.Finish();
  }

 private:
  InputHandlers Handlers() {
    return {[this](const BookSource& book) { HandOn(book); },
            [this](const BookSource& archive) {
              progress_.ArchiveStarted();
              ProcessZip(unpacking_, archive, handlers_);
            }};
  }

  // A book from an archive may come as a member for the worker to unpack
  // first; a member that does not unpack is reported in the book's turn as
  // the archive's failure.
  void HandOn(const BookSource& book) {
    auto result = std::make_shared<BookResult>();
    const std::uint64_t bytes = SizeToRead(book);
    progress_.BookStarted(book);
    inFlight_.push_back(result);
    jobs_.Submit(
        [this, book, result](int worker) {
          if (!book.Member || book.Member->Unpack()) *result = WorkOutBook(options_, *works_[worker], book);
        },
        [this, book, result, bytes] {
          inFlight_.pop_front();  // this book's: books are committed in the order they came
          const int done = report_.BooksDone;
          if (!book.Member || !book.Member->ReportFailure()) CommitBook(committer_, *result);
          progress_.BookEnded(report_.BooksDone == done, bytes);
          StopIfAsked();
        },
        MemoryToWorkOut(bytes, options_) + (book.Member ? book.Member->MemoryOfItsJob() : 0));
  }

  // A book whose write found its disk full: the books after it give up the
  // files they staged, once they are worked out, so that it has the room it
  // would have with one worker (the later books are written in their turns).
  bool MakeRoom() {
    if (inFlight_.empty()) return false;
    jobs_.WaitForJobsInFlight();
    bool gaveUp = false;
    for (const std::shared_ptr<BookResult>& later : inFlight_) gaveUp = GiveUpStaged(options_, *later) || gaveUp;
    return gaveUp;
  }

  // A request to stop ends the run right after the book committed when it came,
  // whatever later books the workers have finished meanwhile.
  void StopIfAsked() {
    const sys::StopRequest request = PendingInterruption();
    if (!request) return;
    stoppedAfterCommit_ = true;
    throw RunInterrupted{request};
  }

  void FinishOldest() {
    try {
      jobs_.FinishOldest();
    } catch (const RunInterrupted&) {
      // The book just committed was the last.
    }
  }

  const Options& options_;
  Report& report_;
  bool stoppedAfterCommit_ = false;
  Console& errors_;
  std::vector<std::unique_ptr<BookWork>> works_;  // one per worker
  OutputLedger outputs_;
  Committer committer_;
  Progress progress_;
  // The results of the books handed on and not yet committed, in walk order.
  std::deque<std::shared_ptr<BookResult>> inFlight_;
  // After what the workers use, so that it goes first: its end waits for the
  // workers to leave what they are at.
  OrderedJobs jobs_;
  Unpacking unpacking_;
  InputHandlers handlers_;
};

void Run(Console& console, Report& report, const std::vector<std::string>& args, const RunSeams& seams,
         Console& errors) {
  console.WriteLine(console.Own(texts::kBanner));
  // A lone --help or --version is answered at once, without the key wait.
  if (const Asked asked = WhatIsAsked(args); asked != Asked::Run) {
    if (asked == Asked::Usage) WriteUsage(console);
    return;
  }
  RunFolder runFolder(sys::TemporaryFolder());
  if (!runFolder.Made()) {
    console.WriteLine(console.Own(texts::kCannotMakeRunFolder) + Console::Path(runFolder.Path()));
    report.OtherFailure = true;
    WaitForKey(console, texts::kKeyPrompt, seams.KeyInput);
    return;
  }
  Options options;
  if (ParseArguments(args, options, console, report)) {
    Workspace workspace(runFolder.Path());
    zip::LoadTimeZone();  // before the workers start
    Walk walk(options, console, report, errors, workspace, seams.Workers.value_or(WorkerCount()), seams);
    walk.Go();
  }
  // The work folder is no longer needed: it goes before the key wait, so a
  // run ended at the prompt (Ctrl+C included) leaves nothing behind.
  runFolder.Remove();
  EndRun(console, report, seams);
}

// The run-level report: one line, class name and message. A console that
// cannot take even this line leaves nothing more to do.
void ReportFailure(Console& console, const std::string& className, const std::string& message) {
  try {
    console.WriteLine(console.Message(className) + ": " + console.Message(message));
  } catch (const std::exception&) {
  }
}

}  // namespace

int WorkerCount() {
  if (const char* named = std::getenv("INKWEAVE_JOBS"); named != nullptr && *named != '\0') {
    char* end = nullptr;
    const long count = std::strtol(named, &end, 10);
    if (*end == '\0' && count >= 1) return static_cast<int>(std::min<long>(count, kMostWorkers));
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online == 0 ? 1 : static_cast<int>(std::min<unsigned>(online, kMostWorkers));
}

int RunInkweave(const std::vector<std::string>& args, Console& console, const RunSeams& seams) {
  Report report;
  Console standardError(sys::Stream::Error());
  Console& errors = seams.Errors != nullptr ? *seams.Errors : standardError;
  InterruptionHandlers interruptions;
  std::optional<FailureText> failure;
  try {
    failure = CatchFailure([&] { Run(console, report, args, seams, errors); });
    if (!failure) return ExitCode(report);
  } catch (const RunInterrupted&) {
    // Stopped between two books: the work folder is gone by now, and the
    // caller ends the process as one stopped by the request (EndIfStopped).
    return kExitFailure;
  } catch (const std::exception& other) {
    failure = FailureText{"Exception", other.what()};
  }
  ReportFailure(console, failure->Label, failure->Message);
  return kExitFailure;
}

void EndIfStopped() { sys::EndAsStopped(PendingInterruption()); }

}  // namespace inkweave
