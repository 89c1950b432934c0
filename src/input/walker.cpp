#include "input/walker.h"

#include "platform/fs.h"
#include "run/interruption.h"

namespace inkweave {

namespace {

// The part of the name from its last "." on, ASCII letters upper-cased;
// empty when the name has no ".". A name whose only "." is its first
// character is its own extension.
std::string UpperExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot));
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return extension;
}

// A work folder being walked and the archive it holds the content of.
struct Unpacked {
  const std::string& workFolder;
  const BookSource& archive;
};

void ProcessFile(const std::string& fullPath, std::string_view name, const InputHandlers& handlers,
                 const Unpacked* unpacked) {
  // A run asked to stop ends here, between two files, never inside one.
  StopIfInterrupted();
  std::string extension = UpperExtension(name);
  if (extension != ".ZIP" && extension != ".FB2") return;
  const BookSource source =
      unpacked ? SourceInArchive(unpacked->archive, unpacked->workFolder, fullPath) : SourceOnDisk(fullPath);
  if (extension == ".ZIP") {
    handlers.processZip(source);
  } else {
    handlers.processBook(source);
  }
}

void WalkFolder(RunState& run, const std::string& folder, const InputHandlers& handlers, const Unpacked* unpacked) {
  // The listing is read whole and sorted first, so the order is reproducible
  // and files written into the folder while it is walked are not met again.
  std::optional<std::vector<fs::Entry>> entries = fs::ListFolder(folder);
  if (!entries) return;
  for (const fs::Entry& entry : *entries) {
    switch (entry.kind) {
      case fs::EntryKind::Folder:
        if (run.Recurse || unpacked) WalkFolder(run, folder + entry.name + "/", handlers, unpacked);
        break;
      case fs::EntryKind::File:
        ProcessFile(folder + entry.name, entry.name, handlers, unpacked);
        break;
      case fs::EntryKind::LinkToFolder:  // never followed: a link may close a cycle
      case fs::EntryKind::Other:         // pipes, sockets and devices are never opened
        break;
    }
  }
}

}  // namespace

void ProcessPath(RunState& run, const std::string& Path, const InputHandlers& handlers) {
  if (Path.empty() || Path.back() != '/') {
    // One file. A folder or a path that names nothing yields nothing.
    if (fs::FileExists(Path)) ProcessFile(Path, fs::FileNamePart(Path), handlers, nullptr);
    return;
  }
  WalkFolder(run, Path, handlers, nullptr);
}

void ProcessWorkFolder(RunState& run, const std::string& workFolder, const BookSource& archive,
                       const InputHandlers& handlers) {
  const Unpacked unpacked{workFolder, archive};
  WalkFolder(run, workFolder, handlers, &unpacked);
}

std::string StripExtension(std::string_view Name) {
  size_t dot = Name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(Name);
  return std::string(Name.substr(0, dot));
}

}  // namespace inkweave
