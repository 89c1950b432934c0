// Writing the book under its output name: a plain file, or with /Z a zip
// archive beside where the plain file would have gone.
#pragma once

#include "book/naming.h"
#include "platform/xml_document.h"
#include "run/run_state.h"

namespace inkweave {

// A failed plain save raises; packing failures are reported by the packed
// save itself.
void SaveBook(RunState& run, xml::Document& book, const OutputTarget& target);

}  // namespace inkweave
