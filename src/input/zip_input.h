// Books in zip archives. The walk reads an archive's directory, with the
// checks that need no member's data; workers unpack the members, into memory
// when they fit, into the archive's own work folder otherwise; and the walk
// goes over them as over the folder they would have been unpacked into.
#pragma once

#include <cstdint>
#include <memory>

#include "core/book_source.h"
#include "core/console.h"
#include "core/report.h"
#include "core/result_order.h"
#include "core/work_folder.h"
#include "input/walker.h"
#include "zip/archive.h"

namespace inkweave {

// What the book members of an archive on disk, with those of the archives
// inside it, may hold in memory together unless told otherwise.
inline constexpr std::uint64_t kMemberMemory = std::uint64_t{64} << 20;

// What unpacking archives needs of the run.
struct Unpacking {
  Workspace& Folders;   // numbers the work folders
  Console& RunConsole;  // the replace question, and the lines written in their turn
  Report& RunReport;    // written only in the turn of those lines
  ResultOrder& Order;   // keeps the lines in walk order; settled before a question; has members unpacked
  sys::Stream Input = sys::Stream::Input();  // where the answer to a question comes from
  // What the book members of an archive on disk, with those of the archives
  // inside it, may hold in memory together, taken in the archive's order;
  // the rest go to the work folder. What a member holds counts in the
  // weight of the jobs that hold it.
  std::uint64_t MemberMemory = kMemberMemory;
  // The figures of the work folder's file system; empty: the system's.
  zip::DiskSpaceProbe DiskSpace{};
};

// Hands on the books of an input archive, and walks the archives inside it in
// turn, in the order of the folder it would unpack into. A book alone in an
// archive on disk is unpacked by the worker that works it out; the members of
// any other archive are unpacked by the workers before the walk hands them
// on. Where each member goes (memory, the work folder), what it may write
// within the archive's bound, and whether the work folder's file system has
// room for what goes there are decided here, on the walk's thread, in the
// archive's order, so that they do not depend on the workers; the room is
// measured once the books before are committed, as one worker would find it.
// A member whose path would be longer than the system takes is reported on
// its own, as one that cannot be unpacked is, and the rest go on. Whatever
// went to the work folder is removed once every book from it is done with
// it. An archive that cannot be unpacked, and each member that cannot, is
// reported on the console in its turn and sets ExitStatus, as is a failure of
// its only book's member in that book's turn; nothing raises.
void ProcessZip(Unpacking& unpacking, const BookSource& archive, const InputHandlers& handlers);

}  // namespace inkweave
