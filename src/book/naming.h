// Output naming: the suffix rules, the name built from authors, series and
// title (/F), the sanitising of names, and the output folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "book/pipeline.h"
#include "run/run_state.h"

namespace inkweave {

// Where a book is written: the output folder (never empty, ends with "/")
// and the output name relative to it (with /F, "initial/author/file").
struct OutputTarget {
  std::string folder;
  std::string name;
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

// A sanitised /F name as a relative path: every "\" becomes "/". A folder
// level that reads ".." (a name can only come to that through spaces after
// full stops) becomes "_", so that a book never writes above the output
// folder.
std::string LevelsToPath(std::string_view sanitized);

// OutputDir when set; else the folder beside the archive whose books are
// being walked; else the folder of the book, or "./" when the path has none.
std::string OutputFolder(const RunState& run, std::string_view path);

// Names the book's output and creates the folders it needs (a folder that
// cannot be made shows when the book is written). path is the book's path,
// which the suffix rule may shorten; changed is the document's changed state.
OutputTarget NameOutput(const RunState& run, const BookFacts& facts, std::string& path, bool changed,
                        int previousMode);

// The output folder and the output name joined.
std::string FullOutputPath(const OutputTarget& target);

}  // namespace inkweave
