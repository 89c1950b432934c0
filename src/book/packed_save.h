#pragma once

#include <string>

#include "platform/xml_document.h"
#include "run/run_state.h"

namespace inkweave {

// Saves the book into a numbered work folder under fileName and packs it
// from there into the archive at archivePath, replacing a member of that
// name. True when the archive was written. A packing failure is reported on
// the console, sets ExitStatus and gives false; a failure to save into the
// work folder raises.
bool SavePacked(RunState& run, xml::Document& book, const std::string& archivePath, const std::string& fileName);

}  // namespace inkweave
