// One book worked out from loading to saving, with nothing written: what a
// worker does for each book, side by side with the others. The result is
// committed in walk order (book/commit.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "book/blank_text.h"
#include "book/book_facts.h"
#include "book/naming.h"
#include "core/book_source.h"
#include "core/job_weight.h"
#include "core/options.h"
#include "notes/embed_budget.h"
#include "notes/note_index.h"
#include "sys/temporary_file.h"
#include "xml/document.h"

namespace inkweave {

// The objects a worker reuses for every book it works out.
struct BookWork {
  xml::Document BookDoc{KeepsBlankText};      // the book being processed
  xml::Document FragmentDoc{KeepsBlankText};  // parses stored references when notes are removed
  notes::NoteIndex NoteIndex;
  BookFacts Facts;
  // The weight of the job the worker is at, told what the book comes to
  // before it takes more: its document as loaded and as embedding grows it,
  // its saved text while held in memory. Null for a book worked out alone.
  JobWeight* Weight = nullptr;
};

// What working out a book whose file has that size may take, as far as it can
// be told before the book is read: its tree, up to about three times its
// file, and its saved text, held in memory when its output's folder is not
// there yet; with /Z the packed archive as well. The job's first weight.
std::uint64_t MemoryToWorkOut(std::uint64_t fileSize, const Options& options);

// What TransformBook did to the book, for its naming.
struct BookOutcome {
  bool Changed = false;        // the document was changed (before the new mode mark)
  int PreviousMode = 0;        // the mode of the book's mark, 0 after a removal pass
  bool Marked = false;         // the book came with a mode mark: an earlier run's output
  std::uint64_t Embedded = 0;  // the bytes embedding added, as its budget counts them
};

// Everything between loading and naming, on the book loaded in
// work.BookDoc: facts reset and read, an earlier embedding taken out and
// notes embedded as the switches say, and the new mode mark. The embedding
// may add at most embedBound bytes (notes::EmbedBoundFor the source's size),
// and tells beforeGrowth as it goes. Reads and writes no file; failures
// raise.
BookOutcome TransformBook(const Options& options, BookWork& work, std::uint64_t embedBound,
                          const notes::GrowthNotice& beforeGrowth = {});

struct BookResult {
  BookSource Source;
  // The book's path as the user knows it, as the naming left it, for a
  // failure line.
  std::string ShownPath;
  std::optional<FailureText> Failure;  // why the book failed
  bool Changed = false;
  // The book carries a mode mark, so it is the output of an earlier run,
  // which the book it was made from may replace again.
  bool Marked = false;
  OutputTarget Target;  // numbered by the commit when the name is taken
  // The saved book, already written into a new file in its output's folder
  // (and closed) when that folder was there and had room, for the commit to
  // rename into place: a large book then never sits in memory whole. Removed
  // when dropped.
  // With /Z, a new archive built the same way, for the commit to rename into
  // place when that path, StagedFor, is still free then.
  std::unique_ptr<sys::TemporaryFile> Staged;
  std::string StagedFor;
  // Otherwise what is to be written: the saved book, or with /Z an archive
  // holding it packed. Empty when the book cannot be written (unchanged, and
  // from an archive without an output folder, or its own source by name).
  std::string Saved;
  // With /Z, why packing failed; the commit reports it with the archive.
  std::optional<std::string> PackingFailure;
};

// Whether an unchanged book is left where it is: when its output would be
// its own source (overOwnSource), and when it came out of an archive and no
// output folder was asked for, the archive being its source then. The worker
// asks with the paths compared by name, to save nothing that will not be
// written; the commit asks again with the file system's answer.
bool NeedsNoOutput(const Options& options, const BookResult& result, bool overOwnSource);

// Loads the book, transforms it, names its output and saves (with /Z packs)
// it into memory. A failure of the book is caught and kept in the result.
BookResult WorkOutBook(const Options& options, BookWork& work, const BookSource& source);

}  // namespace inkweave
