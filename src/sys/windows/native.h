// The Windows side's access to what sys/'s objects hold: the handle of a
// File or a Stream, a File made of a handle, and a Stream on one; and the
// conversions between the program's UTF-8 paths and the system's UTF-16.
// For the side's own files, and for tests that hand the program a handle of
// their making; no layer above includes it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The seam's own names, which windows.h would turn into its ANSI or wide calls.
#undef DeleteFile

#include <string>
#include <string_view>

#include "sys/console.h"
#include "sys/file_handle.h"

namespace inkweave::sys {

struct NativeFile {
  static HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle_); }
  static HANDLE Handle(const Stream& stream) { return reinterpret_cast<HANDLE>(stream.handle_); }
  // Takes the handle over: the File closes it.
  static File Adopt(HANDLE handle) { return File(reinterpret_cast<std::intptr_t>(handle)); }
  // A stream on the handle, which stays the caller's.
  static Stream StreamOf(HANDLE handle) { return Stream(reinterpret_cast<std::intptr_t>(handle)); }
};

// The failure GetLastError() holds now.
inline SystemError LastError() { return SystemError::FromCode(static_cast<int>(::GetLastError())); }

// UTF-8 to UTF-16 and back; bytes that are no UTF-8 become U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The path as the system's wide calls take it: "/" turned into "\", and a
// path too long for the plain form made absolute and given the "\\?\" form
// ("\\?\UNC\" for a share), which takes no relative levels.
std::wstring SystemPath(std::string_view path);

// Windows' FILETIME (100 ns since 1601) as seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time);

}  // namespace inkweave::sys
