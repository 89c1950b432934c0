// Books in zip archives. The walk reads an archive's directory, with the
// checks that need no member's data; workers unpack the members, into memory
// when they fit, into the archive's own work folder otherwise; and the walk
// goes over them as over the folder they would have been unpacked into.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/book_source.h"
#include "core/console.h"
#include "core/report.h"
#include "core/result_order.h"
#include "core/work_folder.h"
#include "input/walker.h"

namespace inkweave {

// Members of at most this size are kept in memory unless told otherwise.
inline constexpr std::uint64_t kMemberMemory = std::uint64_t{64} << 20;

// What unpacking archives needs of the run.
struct Unpacking {
  Workspace& Folders;   // numbers the work folders
  Console& RunConsole;  // the replace question, and the lines written in their turn
  Report& RunReport;    // written only in the turn of those lines
  ResultOrder& Order;   // keeps the lines in walk order; settled before a question; has members unpacked
  int Input = 0;        // where the answer to a question comes from
  // The largest member kept in memory, and what the members of an archive of
  // several, unpacked before their books are handed on, may hold in memory
  // together (those of the archives inside it included); the rest go to the
  // work folder.
  std::uint64_t MemberMemory = kMemberMemory;
  std::shared_ptr<std::atomic<std::uint64_t>> MembersInMemory = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Hands on the books of an input archive, and walks the archives inside it in
// turn, in the order of the folder it would unpack into. A book alone in an
// archive on disk is unpacked by the worker that works it out; the members of
// any other archive are unpacked by the workers before the walk hands them
// on. Whatever went to the work folder is removed once every book from it is
// done with it. An archive that cannot be unpacked, and each member that
// cannot, is reported on the console in its turn and sets ExitStatus, as is a
// failure of its only book's member in that book's turn; nothing raises.
void ProcessZip(Unpacking& unpacking, const BookSource& archive, const InputHandlers& handlers);

}  // namespace inkweave
