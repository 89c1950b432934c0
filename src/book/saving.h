// Writing the book under its output name: a plain file, or with /Z a zip
// archive beside where the plain file would have gone.
#pragma once

#include "book/naming.h"
#include "platform/xml_document.h"
#include "run/run_state.h"

namespace inkweave {

// Writes the book at target.WrittenPath(). True when it was written; false
// after a packing failure, which the packed save reports itself. A failed
// plain save raises.
bool SaveBook(RunState& run, xml::Document& book, const OutputTarget& target);

}  // namespace inkweave
