// Temporary files named after the run that makes them, and the folders it
// makes them in listed in the run's own folder: a run killed at once
// (which no program can stop) leaves its staged and waiting outputs beside their places, and a
// later run that finds the killed run's folder removes them by that list.
#pragma once

#include <string>

namespace inkweave::sys {

// The first part of every temporary file's name.
inline constexpr char kTemporaryFilePrefix[] = ".inkweave-";

// From now on temporary files are named ".inkweave-<runId>-XXXXXX", and
// before the first one in a folder, that folder (resolved: absolute, without
// links) is appended to the list at listPath, which the first such folder
// makes. Folders inside runFolder are not listed: they go with it. A folder
// that cannot be listed (the list not made, or its line not written) is
// tried again with its next file; its files are made either way.
void NameTemporaryFilesAfterRun(const std::string& runId, const std::string& listPath, const std::string& runFolder);
// Temporary files made from now on have plain names again, and the list is
// closed.
void NameTemporaryFilesPlainly();

// The start of the name of a new temporary file in folder:
// kTemporaryFilePrefix, with the run's id and "-" during a run, the folder
// listed first. For TemporaryFile.
std::string TemporaryFilePrefixIn(const std::string& folder);

// Removes, in every folder that the list at listPath names, the regular
// files of this user named ".inkweave-<runId>-" and six letters or digits;
// nothing else. No link is followed, neither on the way to a folder nor at a
// file (a link so named is left alone). Folders that are gone are skipped.
void RemoveTemporaryFilesOfRun(const std::string& runId, const std::string& listPath);

}  // namespace inkweave::sys
