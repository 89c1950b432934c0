#include "input/walker.h"

#include "core/interruption.h"
#include "core/text.h"
#include "platform/fs.h"

namespace inkweave {

namespace {

// A work folder being walked, and what the files found in it carry along.
struct Unpacked {
  const std::shared_ptr<WorkFolderScope>& WorkFolder;
  const BookSource& Archive;
  const std::shared_ptr<zip::UnpackBudget>& Budget;
};

BookSource SourceOf(const std::string& fullPath, const Unpacked* unpacked) {
  if (unpacked == nullptr) return SourceOnDisk(fullPath);
  BookSource source = SourceInArchive(unpacked->Archive, unpacked->WorkFolder->Folder(), fullPath);
  source.WorkFolder = unpacked->WorkFolder;
  source.UnpackBudget = unpacked->Budget;
  return source;
}

void ProcessFile(const std::string& fullPath, std::string_view name, const InputHandlers& handlers,
                 const Unpacked* unpacked) {
  // A run asked to stop ends here, between two files, never inside one.
  StopIfInterrupted();
  const std::string extension = UpperExtension(name);
  if (extension == ".ZIP") {
    handlers.ProcessZip(SourceOf(fullPath, unpacked));
  } else if (extension == ".FB2") {
    handlers.ProcessBook(SourceOf(fullPath, unpacked));
  }
}

void WalkFolder(const std::string& folder, bool recurse, const InputHandlers& handlers, const Unpacked* unpacked) {
  // The listing is read whole and sorted first, so the order is reproducible
  // and files written into the folder while it is walked are not met again.
  std::optional<std::vector<fs::Entry>> entries = fs::ListFolder(folder);
  if (!entries) return;
  for (const fs::Entry& entry : *entries) {
    switch (entry.Kind) {
      case fs::EntryKind::Folder:
        if (recurse) WalkFolder(folder + entry.Name + "/", recurse, handlers, unpacked);
        break;
      case fs::EntryKind::File: ProcessFile(folder + entry.Name, entry.Name, handlers, unpacked); break;
      case fs::EntryKind::LinkToFolder:  // never followed: a link may close a cycle
      case fs::EntryKind::Other:         // pipes, sockets and devices are never opened
        break;
    }
  }
}

}  // namespace

void ProcessPath(const std::string& path, bool recurse, const InputHandlers& handlers) {
  if (path.empty() || path.back() != '/') {
    // One file. A folder or a path that names nothing yields nothing.
    if (fs::FileExists(path)) ProcessFile(path, fs::FileNamePart(path), handlers, nullptr);
    return;
  }
  WalkFolder(path, recurse, handlers, nullptr);
}

void ProcessWorkFolder(const std::shared_ptr<WorkFolderScope>& workFolder, const BookSource& archive,
                       const std::shared_ptr<zip::UnpackBudget>& budget, const InputHandlers& handlers) {
  const Unpacked unpacked{workFolder, archive, budget};
  WalkFolder(workFolder->Folder(), true, handlers, &unpacked);
}

}  // namespace inkweave
