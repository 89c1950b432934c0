// Writing a book's output: a plain file, or with /Z a zip archive beside
// where the plain file would have gone.
#pragma once

#include <cstddef>
#include <optional>

#include "book/commit.h"
#include "book/naming.h"
#include "book/pipeline.h"

namespace inkweave {

// Writes what result saved at target.WrittenPath(). True when it was
// written; false after a packing failure, which is reported here (status 5)
// and leaves the book counted as done. A failed plain save raises. When the
// run reads a file at that path in a later turn, the output is written in
// full beside it and waits in the ledger for that turn (LandWaitingOutputs).
bool WriteOutput(Committer& committer, const OutputTarget& target, BookResult& result);

// Puts in place the outputs that waited for a turn up to `turn` (every one
// when nullopt), in the order they were committed. A failure is reported on
// the book's line and sets ExitStatus; it does not raise.
void LandWaitingOutputs(Committer& committer, std::optional<std::size_t> turn);

}  // namespace inkweave
