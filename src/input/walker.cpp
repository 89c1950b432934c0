#include "input/walker.h"

#include "core/interruption.h"
#include "core/text.h"
#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

namespace {

enum class FileKind { Book, Archive, Other };

FileKind KindOf(std::string_view name) {
  const std::string extension = UpperExtension(name);
  if (extension == ".ZIP") return FileKind::Archive;
  if (extension == ".FB2") return FileKind::Book;
  return FileKind::Other;
}

void HandOn(FileKind kind, const BookSource& source, const InputHandlers& handlers) {
  // A run asked to stop ends here, between two files, never inside one.
  StopIfInterrupted();
  if (kind == FileKind::Archive) {
    handlers.ProcessZip(source);
  } else if (kind == FileKind::Book) {
    handlers.ProcessBook(source);
  }
}

// Calls visit(path, name) for every file of the folder, and with recurse of
// its sub-folders, depth first.
template <typename Visit>
void WalkFolder(const std::string& folder, bool recurse, const Visit& visit) {
  // The listing is read whole and sorted first, so the order is reproducible
  // and files written into the folder while it is walked are not met again.
  sys::Result<std::vector<sys::Entry>> entries = sys::ListFolder(folder);
  if (!entries) return;
  for (const sys::Entry& entry : entries.Value()) {
    switch (entry.Kind) {
      case sys::EntryKind::Folder:
        if (recurse) WalkFolder(sys::JoinPath(folder, entry.Name) + sys::Delimiter(), recurse, visit);
        break;
      case sys::EntryKind::File: visit(sys::JoinPath(folder, entry.Name), entry.Name); break;
      case sys::EntryKind::LinkToFolder:  // never followed: a link may close a cycle
      case sys::EntryKind::Other:         // pipes, sockets and devices are never opened
        break;
    }
  }
}

}  // namespace

void ListPath(const std::string& path, bool recurse, std::vector<std::string>& files) {
  if (!sys::EndsWithDelimiter(path)) {
    // One file. A folder or a path that names nothing yields nothing.
    if (sys::FileExists(path) && KindOf(sys::FileNamePart(path)) != FileKind::Other) files.push_back(path);
    return;
  }
  WalkFolder(path, recurse, [&files](const std::string& fullPath, std::string_view name) {
    if (KindOf(name) != FileKind::Other) files.push_back(fullPath);
  });
}

void ProcessListedFile(const std::string& path, std::size_t turn, const InputHandlers& handlers) {
  BookSource source = SourceOnDisk(path);
  source.Turn = turn;
  HandOn(KindOf(sys::FileNamePart(path)), source, handlers);
}

void ProcessPath(const std::string& path, bool recurse, const InputHandlers& handlers) {
  std::vector<std::string> files;
  ListPath(path, recurse, files);
  for (std::size_t turn = 0; turn < files.size(); ++turn) ProcessListedFile(files[turn], turn, handlers);
}

bool IsBookName(std::string_view name) { return KindOf(name) == FileKind::Book; }

void HandOnByName(std::string_view name, const BookSource& source, const InputHandlers& handlers) {
  HandOn(KindOf(name), source, handlers);
}

}  // namespace inkweave
