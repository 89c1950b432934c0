// Whole-or-nothing file writing: the content goes to a new file in the target
// folder and is then renamed over the target, so that after a failure the
// target holds either its old or its new content. When a file is replaced, the
// new content is flushed to disk before the rename, so that a crash cannot
// leave the old content lost and the new one not yet written; a file that did
// not exist before is not flushed, since a crash then loses nothing that was
// there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sys/file_handle.h"
#include "sys/result.h"

namespace inkweave::sys {

class TemporaryFile;

// Fills the new file it is given, open for writing; a failure it returns
// fails the write.
using FileWriter = std::function<Status(File& file)>;

// Writes the file at path through a temporary file beside it. A replaced
// file keeps its permission bits; a new file gets the usual ones (0666 less
// the umask). A symbolic link at path is replaced by the new file: the file
// it leads to is never opened for writing. On any failure the temporary file
// is removed, the target is left as it was, and IoError is raised with the
// system's text, naming the path ("Cannot write file \"a.fb2\". No space left
// on device"; NoSpaceError when the disk is full).
void WriteFileAtomically(const std::string& path, const FileWriter& write);

// The first half of WriteFileAtomically: the content written into a new
// temporary file beside path, still open, for CommitWrittenFile to put in
// place later. Failures as there; path is not touched.
std::unique_ptr<TemporaryFile> WriteBeside(const std::string& path, const FileWriter& write);

// The second half of WriteFileAtomically, for content written beforehand
// into a temporary file of the target's folder (sys::TemporaryFile, open, or
// written in full and closed): gives it a replaced file's permission bits,
// flushes it when it replaces a file (a closed one opened again by its name
// for that), and renames it over path. Failures as there.
void CommitWrittenFile(TemporaryFile& written, const std::string& path);

}  // namespace inkweave::sys
