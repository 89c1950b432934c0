#pragma once

#include <string>

#include "platform/xml_document.h"
#include "run/run_state.h"

namespace inkweave {

// Saves the book into a numbered work folder and packs it from there into
// outputFolder + "/" + outputName + ".zip", under its bare file name. A
// packing failure is reported on the console and sets ExitStatus; a failure
// to save into the work folder raises.
void SavePacked(RunState& run, xml::Document& book, const std::string& outputFolder, const std::string& outputName);

}  // namespace inkweave
