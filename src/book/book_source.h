// Where a book, or an archive of books, was found, and where what is made of
// it goes.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace inkweave {

struct BookSource {
  // The file that is read: on disk, or unpacked into a work folder.
  std::string path;
  // The file on disk it stands for: path itself, or the archive on disk that
  // holds it (the outermost one, for an archive inside an archive).
  std::string diskFile;
  // Where its output goes when no output folder is set, ending with "/": the
  // folder of path, or for a file from an archive the folder of diskFile.
  std::string besideFolder;
  // The folders below that (or below the output folder) that its output goes
  // into: empty for a file on disk; for a file from an archive the folders it
  // was stored in, through every archive that holds it, ending with "/".
  std::string storedFolders;
  bool fromArchive = false;
};

// A file found on disk.
inline BookSource SourceOnDisk(const std::string& path) {
  BookSource source;
  source.path = path;
  source.diskFile = path;
  source.besideFolder = fs::FolderPart(path);
  if (source.besideFolder.empty()) source.besideFolder = "./";
  return source;
}

// A file that archive unpacked into workFolder, found at path below it.
inline BookSource SourceInArchive(const BookSource& archive, const std::string& workFolder, const std::string& path) {
  BookSource source;
  source.path = path;
  source.diskFile = archive.diskFile;
  source.besideFolder = archive.besideFolder;
  source.storedFolders = archive.storedFolders + fs::FolderPart(std::string_view(path).substr(workFolder.size()));
  source.fromArchive = true;
  return source;
}

}  // namespace inkweave
