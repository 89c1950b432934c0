// Output naming: the suffix rules, the name built from authors, series and
// title (/F), the sanitising of names, and the output folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "book/book_facts.h"
#include "core/book_source.h"
#include "core/options.h"

namespace inkweave {

// The longest name a file system takes for one level of a path, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// Where a book is written: the output folder, then with /F two folder levels,
// then the file name: the stem, " (N)" when another book of the run took the
// name before, and the tail (the suffix and ".fb2"); with /Z ".zip" follows.
struct OutputTarget {
  std::string Folder;  // never empty, ends with "/"
  std::string Levels;  // with /F "initial/author/", each level at most kMaxNameBytes; else empty
  std::string Stem;
  std::string Tail;
  int Number = 1;       // 1: no number
  bool Packed = false;  // /Z: written as an archive of the book

  // The file name of the book: the stem cut at a character boundary so that
  // the name, with ".zip" when packed, stays within kMaxNameBytes.
  std::string FileName() const;
  // levels + FileName(): the name relative to the folder.
  std::string Name() const;
  // folder + Name(): where the book is, or with /Z what the archive holds.
  std::string BookPath() const;
  // The file written: BookPath(), with ".zip" when packed.
  std::string WrittenPath() const;
  // Its file name: FileName(), with ".zip" when packed.
  std::string WrittenFileName() const;
};

// Replaces the characters ? : * | > < / by "_", removes the full stops and
// then the spaces that stand right before a "\", collapses runs of "\",
// and turns double quotes into apostrophes. "\" itself stays: with /F it
// separates the folder levels of the name.
std::string SanitizeFileName(std::string_view name);

// The 1-based position of the first ".unnotes.fb2" in the path, ASCII
// letters compared without case; 0 when there is none.
std::size_t FindUnNotes(std::string_view path);

// The suffix of the output name: ".UnNotes" or empty. A changed book under
// /D whose path holds ".unnotes.fb2" gets its ".unnotes" cut out of path,
// so that Book.UnNotes.fb2 is written back as Book.fb2.
std::string NameSuffix(std::string& path, bool changed, bool restoreOnly, int previousMode);

// The output name without /F: the file name of the path without its last
// extension, then the suffix and ".fb2". Not yet sanitised.
std::string PlainOutputName(std::string_view path, std::string_view suffix);

// The pieces of the /F name.
std::string AuthorPart(const BookFacts& facts);
std::string TitlePart(const BookFacts& facts);
// initial\author\author - title + suffix + ".fb2", levels separated by "\".
// Not yet sanitised.
std::string MetaOutputName(const BookFacts& facts, std::string_view suffix);

// A sanitised /F name as a relative path: every "\" becomes the delimiter
// of this system's paths ("/" here, sys/path.h). A folder
// level that reads ".." (a name can only come to that through spaces after
// full stops) becomes "_", so that a book never writes above the output
// folder.
std::string LevelsToPath(std::string_view sanitized);

// OutputDir when set, else the folder beside the book's source, followed by
// the folders the book was stored in inside archives.
std::string OutputFolder(const Options& options, const BookSource& source);

// Names the book's output; creates nothing. path is the book's path, which
// the suffix rule may shorten; changed is the document's changed state.
OutputTarget NameOutput(const Options& options, const BookFacts& facts, const BookSource& source, std::string& path,
                        bool changed, int previousMode);

}  // namespace inkweave
