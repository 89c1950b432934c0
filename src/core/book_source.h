// Where a book, or an archive of books, was found, and where what is made of
// it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/work_folder.h"
#include "sys/fs.h"
#include "sys/path.h"

// The zip layer's bound on what an archive may unpack: the walk above makes
// it and hands it on; this layer only holds it.
namespace inkweave::zip {
class UnpackBudget;
}

namespace inkweave {

// A file that an archive holds, unpacked by a worker rather than by the walk:
// its bytes in memory, or a file in the archive's work folder that holds them.
class ArchiveMember {
 public:
  virtual ~ArchiveMember() = default;
  // Its size as the archive's directory gives it.
  virtual std::uint64_t DeclaredSize() const = 0;
  // What its bytes take in memory while its book is worked out, not yet
  // counted elsewhere: for the weight of the job.
  virtual std::uint64_t MemoryOfItsJob() const = 0;
  // On the worker, before its book is worked out: unpacks it, unless the
  // walk had it unpacked already. True when the book can be worked out.
  virtual bool Unpack() = 0;
  // The bytes in memory, or null: then the file that holds them.
  virtual const std::string* Bytes() const = 0;
  virtual std::string File() const = 0;
  // On the walk's thread, in the book's turn: when its unpacking failed, says
  // so as the walk says of an archive that does not unpack, and returns true;
  // the book is then not committed.
  virtual bool ReportFailure() = 0;
};

struct BookSource {
  // The file that is read: on disk, or unpacked into a work folder.
  std::string Path;
  // The file on disk it stands for: path itself, or the archive on disk that
  // holds it (the outermost one, for an archive inside an archive).
  std::string DiskFile;
  // Where its output goes when no output folder is set, ending with "/": the
  // folder of path, or for a file from an archive the folder of diskFile.
  std::string BesideFolder;
  // The folders below that (or below the output folder) that its output goes
  // into: empty for a file on disk; for a file from an archive the folders it
  // was stored in, through every archive that holds it, ending with "/".
  std::string StoredFolders;
  bool FromArchive = false;
  // The place of diskFile in the run's listing of its inputs: the turn in
  // which it is read.
  std::size_t Turn = 0;
  // How the user knows a file from an archive: the archive as the user knows
  // it and "/", in place of the work folder (the first workFolderLength
  // bytes of path), which is gone when the user reads a report.
  std::string ShownPrefix;
  std::size_t WorkFolderLength = 0;
  // For a file from an archive: the work folder it lies in, removed when the
  // last owner lets it go (the walk, and each book until it is committed);
  // and what the archive on disk, with the archives inside it, may still
  // unpack.
  std::shared_ptr<WorkFolderScope> WorkFolder;
  std::shared_ptr<zip::UnpackBudget> UnpackBudget;
  // For a file from an archive that a worker unpacks: its bytes. Path then
  // names no file: it is where the walk would have unpacked it.
  std::shared_ptr<ArchiveMember> Member;

  // The file that holds the bytes to read when they are not in memory.
  std::string FileToRead() const { return Member ? Member->File() : Path; }

  // The path to show for the file, given the path as it now stands (the
  // naming may have shortened it): "lib/c.zip/Автор/d.fb2" for a book that
  // lib/c.zip holds, the path itself for a file on disk.
  std::string Shown(std::string_view current) const {
    if (current.substr(0, WorkFolderLength) != std::string_view(Path).substr(0, WorkFolderLength)) {
      return std::string(current);
    }
    return ShownPrefix + std::string(current.substr(WorkFolderLength));
  }
};

// A file found on disk.
inline BookSource SourceOnDisk(const std::string& path) {
  BookSource source;
  source.Path = path;
  source.DiskFile = path;
  source.BesideFolder = sys::FolderPart(path);
  if (source.BesideFolder.empty()) source.BesideFolder = "./";
  return source;
}

// A file that archive unpacked into folder, found at path below it. The walk
// adds the work folder's scope and the unpacking budget.
inline BookSource SourceInArchive(const BookSource& archive, const std::string& folder, const std::string& path) {
  BookSource source;
  source.Path = path;
  source.DiskFile = archive.DiskFile;
  source.BesideFolder = archive.BesideFolder;
  source.StoredFolders = archive.StoredFolders + sys::FolderPart(std::string_view(path).substr(folder.size()));
  source.FromArchive = true;
  source.Turn = archive.Turn;
  source.ShownPrefix = archive.Shown(archive.Path) + "/";
  source.WorkFolderLength = folder.size();
  return source;
}

}  // namespace inkweave
