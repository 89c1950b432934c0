// Thin layer over the file system: folder listings, existence tests, folder
// creation and removal, and the path pieces the program builds names from.
// Paths are UTF-8 byte strings with "/" as the delimiter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkweave::fs {

enum class EntryKind {
  File,          // a regular file, or a symbolic link to one (or a dangling link)
  Folder,        // a real folder (not a link)
  LinkToFolder,  // a symbolic link that leads to a folder: never followed by walks
  Other,         // a pipe, socket or device: never opened
};

struct Entry {
  std::string name;  // without the folder
  EntryKind kind;
};

// The entries of a folder without "." and "..", read whole and sorted by name
// (byte order). nullopt when the folder cannot be opened.
std::optional<std::vector<Entry>> ListFolder(const std::string& folder);

// The path names an existing file (following links), not a folder.
bool FileExists(const std::string& path);
// The path names an existing folder (following links).
bool FolderExists(const std::string& path);
// The path names anything at all, a dangling link included.
bool PathExists(const std::string& path);

// Both paths name the same directory entry's file: the same file, or the same
// link (links are not followed). False when either names nothing.
bool SameEntry(const std::string& a, const std::string& b);

// The folder's absolute path with every link and "." or ".." resolved, ending
// with "/"; nullopt when it does not exist.
std::optional<std::string> ResolvedFolder(const std::string& folder);

// Creates the folder with every missing parent. True when it exists as a
// folder afterwards.
bool CreateFolders(const std::string& path);
// Deletes a file (or a link). True on success.
bool DeleteFile(const std::string& path);
// Removes an empty folder. True on success.
bool RemoveEmptyFolder(const std::string& path);

// Everything up to and including the last "/"; empty when there is none.
std::string FolderPart(std::string_view path);
// Everything after the last "/".
std::string FileNamePart(std::string_view path);
// The path with a "/" added when it is not empty and does not end with one.
std::string WithTrailingDelimiter(std::string_view path);

// The system's text for an error number, without trailing blanks, control
// characters and full stops.
std::string SystemErrorText(int error);

}  // namespace inkweave::fs
