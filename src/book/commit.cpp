#include "book/commit.h"

#include <new>

#include "base/exceptions.h"
#include "book/saving.h"
#include "book/texts.h"
#include "sys/fs.h"

namespace inkweave {

namespace {

// Writes the book's output, unless it needs none; failures raise.
void WriteResult(Committer& committer, BookResult& result) {
  OutputTarget& target = result.Target;
  const bool overOwnSource = fs::SameEntry(target.WrittenPath(), result.Source.DiskFile);
  if (NeedsNoOutput(committer.RunOptions, result, overOwnSource)) {
    if (overOwnSource) committer.Outputs.Record(target.WrittenPath(), true);
    return;
  }
  // A book redoing its own earlier output writes over it; any other takes
  // the first number that no earlier book of the run has written.
  if (!overOwnSource) {
    while (!committer.Outputs.MayWrite(target.WrittenPath())) ++target.Number;
  }
  fs::CreateFolders(fs::FolderPart(target.WrittenPath()));  // one that cannot be made fails the write
  if (WriteOutput(committer, target, result)) committer.Outputs.Record(target.WrittenPath(), overOwnSource);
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

void ProcessBook(Committer& committer, BookWork& work, const BookSource& source) {
  BookResult result = WorkOutBook(committer.RunOptions, work, source);
  CommitBook(committer, result);
}

}  // namespace inkweave
