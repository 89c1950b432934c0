// The POSIX side's access to what sys/'s objects hold: the descriptor of a
// File or a Stream, a File made of a descriptor, and a Stream on one. For the side's own
// files, and for tests that hand the program a descriptor of their making
// (a pipe, a terminal); no layer above includes it.
#pragma once

#include <cerrno>

#include "sys/console.h"
#include "sys/file_handle.h"

namespace inkweave::sys {

struct NativeFile {
  static int Descriptor(const File& file) { return static_cast<int>(file.handle_); }
  static int Descriptor(const Stream& stream) { return static_cast<int>(stream.handle_); }
  // Takes the descriptor over: the File closes it.
  static File Adopt(int fd) { return File(fd); }
  // A stream on the descriptor, which stays the caller's.
  static Stream StreamOf(int fd) { return Stream(fd); }
};

// The failure errno holds now.
inline SystemError LastError() { return SystemError::FromCode(errno); }

}  // namespace inkweave::sys
