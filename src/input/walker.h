// The input walk: turns one path into work, handing every book and every
// archive it finds to the handlers the run wires in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/book_source.h"

namespace inkweave {

struct InputHandlers {
  std::function<void(const BookSource& book)> ProcessBook;    // every ".fb2" file
  std::function<void(const BookSource& archive)> ProcessZip;  // every ".zip" file
};

// Appends to files the books and archives that path holds, in walk order.
// Path is either a folder path ending with "/" (its entries are listed, and
// with recurse its sub-folders, depth first) or the path of one existing
// file. A run lists every input before it reads any, so that what it writes
// is never taken for one of its inputs.
void ListPath(const std::string& path, bool recurse, std::vector<std::string>& files);

// Hands a listed book or archive to its handler; turn is its place in the
// run's listing.
void ProcessListedFile(const std::string& path, std::size_t turn, const InputHandlers& handlers);

// Lists path and hands on what it holds, turns counted from 0.
void ProcessPath(const std::string& path, bool recurse, const InputHandlers& handlers);

// Whether the walk takes a file of that name for a book.
bool IsBookName(std::string_view name);

// Hands on a file that an archive holds by the kind its name tells, as the
// walk of a folder does: a book, an archive, or nothing.
void HandOnByName(std::string_view name, const BookSource& source, const InputHandlers& handlers);

}  // namespace inkweave
