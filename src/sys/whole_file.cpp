// Reading a whole file, the same on every side: through File alone.
#include <string>

#include "sys/file_handle.h"

namespace inkweave::sys {

Result<std::string> ReadWholeFile(const std::string& path) {
  Result<File> opened = File::OpenForReading(path, Links::Refuse);
  if (!opened) return opened.Error();
  File& file = opened.Value();
  Result<FileFacts> facts = file.Describe();
  if (!facts) return facts.Error();
  if (facts.Value().Folder) return SystemError(ErrorKind::IsAFolder);
  // Read straight into its place, up to the size the file had when opened.
  std::string bytes(static_cast<std::size_t>(facts.Value().Size), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    Result<std::size_t> got = file.ReadSome(bytes.data() + have, bytes.size() - have);
    if (!got) return got.Error();
    if (got.Value() == 0) break;
    have += got.Value();
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace inkweave::sys
