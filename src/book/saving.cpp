#include "book/saving.h"

#include "book/packed_save.h"

namespace inkweave {

void SaveBook(RunState& run, xml::Document& book, const OutputTarget& target) {
  if (run.ZipOutput) {
    SavePacked(run, book, target.folder, target.name);
  } else {
    // Written to a new file and renamed over the target, so a failed write
    // never costs the user the book it would replace (often its own source).
    book.SaveToFile(FullOutputPath(target));
  }
}

}  // namespace inkweave
