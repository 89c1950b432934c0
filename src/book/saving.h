// Writing a book's output: a plain file, or with /Z a zip archive beside
// where the plain file would have gone.
#pragma once

#include "book/commit.h"
#include "book/naming.h"
#include "book/pipeline.h"

namespace inkweave {

// Writes what result saved at target.WrittenPath(). True when it was
// written; false after a packing failure, which is reported here (status 5)
// and leaves the book counted as done. A failed plain save raises.
bool WriteOutput(Committer& committer, const OutputTarget& target, const BookResult& result);

}  // namespace inkweave
