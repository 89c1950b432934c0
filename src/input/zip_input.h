// Books in zip archives: each input archive is unpacked into a fresh work
// folder, its members under their stored folders, and that folder is walked
// like any other.
#pragma once

#include "core/book_source.h"
#include "core/console.h"
#include "core/report.h"
#include "core/result_order.h"
#include "core/work_folder.h"
#include "input/walker.h"

namespace inkweave {

// What unpacking archives needs of the run.
struct Unpacking {
  Workspace& Folders;   // numbers the work folders
  Console& RunConsole;  // the replace question, and the lines written in their turn
  Report& RunReport;    // written only in the turn of those lines
  ResultOrder& Order;   // keeps the lines in walk order; settled before a question
  int Input = 0;        // where the answer to a question comes from
};

// Unpacks an input archive into a fresh work folder and walks that folder
// with ProcessWorkFolder. The folder is removed once the walk, and every book
// from it, is done with it. A failed extraction, and each member that cannot
// be unpacked, is reported on the console in its turn and sets ExitStatus;
// nothing raises.
void ProcessZip(Unpacking& unpacking, const BookSource& archive, const InputHandlers& handlers);

}  // namespace inkweave
