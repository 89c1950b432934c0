#include "book/saving.h"

#include "book/packed_save.h"

namespace inkweave {

bool SaveBook(RunState& run, xml::Document& book, const OutputTarget& target) {
  if (run.ZipOutput) return SavePacked(run, book, target.WrittenPath(), target.FileName());
  // Written to a new file and renamed over the target, so a failed write
  // never costs the user the book it would replace (often its own source).
  book.SaveToFile(target.WrittenPath());
  return true;
}

}  // namespace inkweave
