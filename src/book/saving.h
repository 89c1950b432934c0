// Writing a book's output: a plain file, or with /Z a zip archive beside
// where the plain file would have gone.
#pragma once

#include <cstddef>
#include <optional>

#include "book/commit.h"
#include "book/output_ledger.h"
#include "book/pipeline.h"
#include "core/options.h"

namespace inkweave {

// Writes what result saved at the place (the target numbered by the ledger).
// True when it was written; false after a packing failure, which is
// reported here (status 5) and leaves the book counted as done. A failed
// plain save raises. When the run reads a file at that path in a later
// turn, the output is written in full beside it, closed, and waits in the
// ledger for that turn (LandWaitingOutputs). A write from memory that fails
// for lack of room is made once more after WithRoomMade.
bool WriteOutput(Committer& committer, const OutputPlace& place, BookResult& result);

// Puts in place the outputs that waited for a turn up to `turn` (every one
// when nullopt), in the order they were committed. A failure is reported on
// the book's line and sets ExitStatus; it does not raise.
void LandWaitingOutputs(Committer& committer, std::optional<std::size_t> turn);

// Gives up the file a worker staged for the book, so that a book before it
// may have the room: a saved book is read back into memory (Saved), a built
// archive is dropped (Saved holds the packed book it was built from). The
// commit then writes the book in its turn as one whose folder was not there.
// True when a file was given up; a file that cannot be read back is kept.
bool GiveUpStaged(const Options& options, BookResult& result);

}  // namespace inkweave
