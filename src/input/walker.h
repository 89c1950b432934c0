// The input walk: turns one path into work, handing every book and every
// archive it finds to the handlers the run wires in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/book_source.h"
#include "core/work_folder.h"
#include "platform/zip_archive.h"

namespace inkweave {

struct InputHandlers {
  std::function<void(const BookSource& book)> ProcessBook;    // every ".fb2" file
  std::function<void(const BookSource& archive)> ProcessZip;  // every ".zip" file
};

// Path is either a folder path ending with "/" (its entries are walked, and
// with recurse its sub-folders, depth first) or the path of one existing file.
void ProcessPath(const std::string& path, bool recurse, const InputHandlers& handlers);

// Walks the work folder into which archive was unpacked, with its
// sub-folders, whatever recursion was asked for: they are the folders the
// books were stored in. Every file found carries the archive's origin, the
// work folder (kept while the file is) and the archive's unpacking budget.
void ProcessWorkFolder(const std::shared_ptr<WorkFolderScope>& workFolder, const BookSource& archive,
                       const std::shared_ptr<zip::UnpackBudget>& budget, const InputHandlers& handlers);

}  // namespace inkweave
