// Committing the result of a book, in walk order and on one thread: the
// failure line, or the output written (under a number when an earlier book
// of the run took its name), and the report's counters.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "book/output_ledger.h"
#include "book/pipeline.h"
#include "core/console.h"
#include "core/options.h"
#include "core/report.h"

namespace inkweave {

// What committing needs of the run.
struct Committer {
  const Options& RunOptions;
  Report& RunReport;
  Console& RunConsole;
  OutputLedger& Outputs;  // what the books of this run have written
  // When set: waits for the books after the one in hand to be worked out and
  // has them give up the files they staged (GiveUpStaged), so that the book
  // in hand may have their room, as it would with one worker; false when
  // none had one.
  std::function<bool()> MakeRoom{};
};

// A book with nothing changed is not written where its output would be its
// own source, nor (without an output folder) when it came from an archive.
// An output path that another book of the run wrote is not replaced, even
// when it is the book's own source: the book gets a numbered name instead.
// A failure is reported on one console line and sets ExitStatus; it does
// not raise.
void CommitBook(Committer& committer, BookResult& result);

// Runs write; when it fails for lack of room on the disk and the books after
// this one give up room (Committer::MakeRoom), runs it once more. So which
// books a full disk fails does not depend on the number of workers.
void WithRoomMade(Committer& committer, const std::function<void()>& write);

// The failure line of a book, and the status it sets.
void ReportBookFailure(Committer& committer, const std::string& path, std::string_view label, std::string_view message);

// Works the book out and commits it at once, as a run on one thread does.
void ProcessBook(Committer& committer, BookWork& work, const BookSource& source);

}  // namespace inkweave
