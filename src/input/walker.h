// The input walk: turns one path into work, handing every book and every
// archive it finds to the handlers the run wires in.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "book/book_source.h"
#include "run/run_state.h"

namespace inkweave {

struct InputHandlers {
  std::function<void(const BookSource& book)> processBook;    // every ".fb2" file
  std::function<void(const BookSource& archive)> processZip;  // every ".zip" file
};

// Path is either a folder path ending with "/" (its entries are walked, and
// with Recurse its sub-folders, depth first) or the path of one existing file.
void ProcessPath(RunState& run, const std::string& Path, const InputHandlers& handlers);

// Walks the work folder into which archive was unpacked, with its
// sub-folders whatever Recurse says: they are the folders the books were
// stored in. Every file found carries the archive's origin.
void ProcessWorkFolder(RunState& run, const std::string& workFolder, const BookSource& archive,
                       const InputHandlers& handlers);

// The name without its last extension: everything before the last ".",
// unless there is none or it is the first character.
std::string StripExtension(std::string_view Name);

}  // namespace inkweave
