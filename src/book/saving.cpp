#include "book/saving.h"

#include <ctime>
#include <new>

#include "base/exceptions.h"
#include "book/texts.h"
#include "sys/atomic_file.h"
#include "sys/file_handle.h"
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
// at that place in a later turn, closes it and keeps it waiting in the
// ledger for that turn: the run holds no descriptor for a waiting output.
void PlaceOrWait(Committer& committer, std::unique_ptr<sys::TemporaryFile> written, const OutputPlace& place,
                 const BookResult& result, bool packed) {
  if (std::optional<std::size_t> turn = committer.Outputs.TurnToWaitFor(place, result.Source.Turn)) {
    written->Close().OrRaise(texts::CannotWriteFile(place.Path));
    committer.Outputs.Wait(*turn, WaitingOutput{std::move(written), place.Path, result.ShownPath, packed});
  } else {
    sys::CommitWrittenFile(*written, place.Path);
  }
}

// Puts the packed book into its archive, as the member named after the book.
bool WritePacked(Committer& committer, const OutputPlace& place, const OutputTarget& target, BookResult& result) {
  const std::string& archivePath = place.Path;
  if (result.PackingFailure) {
    ReportZipError(committer, archivePath, *result.PackingFailure);
    return false;
  }
  // Built by the worker when the place was free; it still must be. Unused,
  // it goes when this returns.
  std::unique_ptr<sys::TemporaryFile> staged = std::move(result.Staged);
  const auto failure = CatchFailure([&] {
    if (staged && result.StagedFor == archivePath && !sys::PathExists(archivePath)) {
      PlaceOrWait(committer, std::move(staged), place, result, true);
      return;
    }
    staged.reset();  // its room is the new archive's
    WithRoomMade(committer, [&] {
      zip::UpdatedArchive updated =
          zip::BuildUpdatedArchive(archivePath, result.Saved, target.FileName(), std::time(nullptr));
      PlaceOrWait(committer, std::move(updated.File), place, result, true);
    });
  });
  if (failure) ReportZipError(committer, archivePath, failure->Message);
  return !failure;
}

}  // namespace

bool WriteOutput(Committer& committer, const OutputPlace& place, BookResult& result) {
  if (committer.RunOptions.ZipOutput) return WritePacked(committer, place, result.Target, result);
  // Written to a new file and renamed over the target, so a failed write
  // never costs the user the book it would replace (often its own source).
  if (std::unique_ptr<sys::TemporaryFile> staged = std::move(result.Staged)) {
    PlaceOrWait(committer, std::move(staged), place, result, false);
    return true;
  }
  WithRoomMade(committer, [&] {
    auto written = sys::WriteBeside(place.Path, [&](sys::File& file) { return file.WriteAll(result.Saved); });
    PlaceOrWait(committer, std::move(written), place, result, false);
  });
  return true;
}

void LandWaitingOutputs(Committer& committer, std::optional<std::size_t> turn) {
  for (WaitingOutput& output : committer.Outputs.TakeReady(turn)) {
    try {
      sys::CommitWrittenFile(*output.File, output.Target);
    } catch (const Error& failure) {
      if (output.Packed) {
        ReportZipError(committer, output.Target, failure.Message());
      } else {
        ReportBookFailure(committer, output.ShownPath, failure.Label(), failure.Message());
      }
    }
  }
}

bool GiveUpStaged(const Options& options, BookResult& result) {
  if (!result.Staged) return false;
  if (!options.ZipOutput) {
    sys::Result<std::string> saved = sys::ReadWholeFile(result.Staged->Path());
    if (!saved) return false;
    result.Saved = std::move(saved).Value();
  }
  result.Staged.reset();
  result.StagedFor.clear();
  return true;
}

}  // namespace inkweave
