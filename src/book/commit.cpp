#include "book/commit.h"

#include <new>

#include "base/exceptions.h"
#include "book/saving.h"
#include "book/texts.h"
#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

namespace {

// Makes the folders of the output's path; one that cannot be made fails the
// book with the reason.
void MakeFoldersOf(const std::string& path) {
  const std::string folder = sys::FolderPart(path);
  sys::CreateFolders(folder).OrRaise(texts::CannotCreateFolder(folder));
}

// Writes the book's output, unless it needs none; failures raise.
void WriteResult(Committer& committer, BookResult& result) {
  OutputTarget& target = result.Target;
  const bool overOwnSource = sys::SameEntry(target.WrittenPath(), result.Source.DiskFile);
  if (NeedsNoOutput(committer.RunOptions, result, overOwnSource)) {
    if (overOwnSource) committer.Outputs.Record(OutputLedger::PlaceOf(target.WrittenPath()), result.Marked);
    return;
  }
  WithRoomMade(committer, [&] { MakeFoldersOf(target.WrittenPath()); });
  // A book redoing its own earlier output writes over it, unless another
  // book of the run wrote there; any other takes the first number that no
  // other book of the run has written. Only a redone earlier output (one
  // that carries a mode mark) may be replaced in turn, by the book it was
  // made from: an original book that a later book's output would replace
  // keeps its output, and the later book takes a number.
  const OutputPlace place = committer.Outputs.Number(target);
  const bool redoneOutput = overOwnSource && result.Marked && target.Number == 1;
  if (WriteOutput(committer, place, result)) committer.Outputs.Record(place, redoneOutput);
}

}  // namespace

void ReportBookFailure(Committer& committer, const std::string& path, std::string_view label,
                       std::string_view message) {
  Console& console = committer.RunConsole;
  console.WriteLine(texts::BookFailureLine(console, path, label, message));
  committer.RunReport.ExitStatus = kStatusBookFailed;
}

void CommitBook(Committer& committer, BookResult& result) {
  // The outputs that waited for this book's source, or for the archive it
  // came from, to be read: it has been.
  LandWaitingOutputs(committer, result.Source.Turn);
  if (result.Failure) {
    ReportBookFailure(committer, result.ShownPath, result.Failure->Label, result.Failure->Message);
    return;
  }
  if (auto failure = CatchFailure([&] { WriteResult(committer, result); })) {
    ReportBookFailure(committer, result.ShownPath, failure->Label, failure->Message);
    return;
  }
  ++committer.RunReport.BooksDone;
}

void WithRoomMade(Committer& committer, const std::function<void()>& write) {
  try {
    write();
    return;
  } catch (const NoSpaceError&) {
    if (!committer.MakeRoom || !committer.MakeRoom()) throw;
  }
  write();
}

void ProcessBook(Committer& committer, BookWork& work, const BookSource& source) {
  BookResult result = WorkOutBook(committer.RunOptions, work, source);
  CommitBook(committer, result);
}

}  // namespace inkweave
