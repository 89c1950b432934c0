#include "book/saving.h"

#include <ctime>
#include <new>

#include "base/exceptions.h"
#include "book/texts.h"
#include "sys/atomic_file.h"
#include "sys/fs.h"
#include "sys/temporary_file.h"
#include "zip/archive.h"

namespace inkweave {

namespace {

void ReportZipError(Committer& committer, const std::string& archivePath, const std::string& message) {
  committer.RunConsole.WriteLine(texts::ZipFailureLine(committer.RunConsole, archivePath, message));
  committer.RunReport.ExitStatus = kStatusZipFailed;
}

// Renames the written output into place now, or when the run reads a file
// at that place in a later turn, keeps it waiting in the ledger for that turn.
void PlaceOrWait(Committer& committer, std::unique_ptr<fs::TemporaryFile> written, const std::string& path,
                 const BookResult& result, bool packed) {
  if (std::optional<std::size_t> turn = committer.Outputs.TurnToWaitFor(path, result.Source.Turn)) {
    committer.Outputs.Wait(*turn, WaitingOutput{std::move(written), path, result.ShownPath, packed});
  } else {
    fs::CommitWrittenFile(*written, path);
  }
}

// Puts the packed book into its archive, as the member named after the book.
bool WritePacked(Committer& committer, const OutputTarget& target, BookResult& result) {
  const std::string archivePath = target.WrittenPath();
  if (result.PackingFailure) {
    ReportZipError(committer, archivePath, *result.PackingFailure);
    return false;
  }
  // Built by the worker when the place was free; it still must be. Unused,
  // it goes when this returns.
  std::unique_ptr<fs::TemporaryFile> staged = std::move(result.Staged);
  const auto failure = CatchFailure([&] {
    if (staged && result.StagedFor == archivePath && !fs::PathExists(archivePath)) {
      PlaceOrWait(committer, std::move(staged), archivePath, result, true);
      return;
    }
    zip::UpdatedArchive updated =
        zip::BuildUpdatedArchive(archivePath, result.Saved, target.FileName(), std::time(nullptr));
    PlaceOrWait(committer, std::move(updated.File), archivePath, result, true);
  });
  if (failure) ReportZipError(committer, archivePath, failure->Message);
  return !failure;
}

}  // namespace

bool WriteOutput(Committer& committer, const OutputTarget& target, BookResult& result) {
  if (committer.RunOptions.ZipOutput) return WritePacked(committer, target, result);
  // Written to a new file and renamed over the target, so a failed write
  // never costs the user the book it would replace (often its own source).
  const std::string path = target.WrittenPath();
  std::unique_ptr<fs::TemporaryFile> written = std::move(result.Staged);
  if (!written) {
    written = fs::WriteBeside(path, [&](int fd) { return fs::WriteAll(fd, result.Saved.data(), result.Saved.size()); });
  }
  PlaceOrWait(committer, std::move(written), path, result, false);
  return true;
}

void LandWaitingOutputs(Committer& committer, std::optional<std::size_t> turn) {
  for (WaitingOutput& output : committer.Outputs.TakeReady(turn)) {
    try {
      fs::CommitWrittenFile(*output.File, output.Target);
    } catch (const Error& failure) {
      if (output.Packed) {
        ReportZipError(committer, output.Target, failure.Message());
      } else {
        ReportBookFailure(committer, output.ShownPath, failure.Label(), failure.Message());
      }
    }
  }
}

}  // namespace inkweave
