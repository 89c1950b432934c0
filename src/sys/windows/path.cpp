#include "sys/path.h"

#include <vector>

#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// Past this many characters a path goes to the system in the "\\?\" form:
// MAX_PATH less room for a file name in a folder that is to be made.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start.
bool HasDrive(std::string_view path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':'; }

std::size_t LastDelimiter(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  if (last != std::string_view::npos) return last;
  // "C:name" is a name in the current folder of drive C.
  return HasDrive(path) ? 1 : std::string_view::npos;
}

}  // namespace

char Delimiter() { return '\\'; }

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

std::string FolderPart(std::string_view path) {
  const std::size_t last = LastDelimiter(path);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string FileNamePart(std::string_view path) {
  const std::size_t last = LastDelimiter(path);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

bool EndsWithDelimiter(std::string_view path) { return !path.empty() && IsDelimiter(path.back()); }

std::string WithTrailingDelimiter(std::string_view path) {
  std::string result(path);
  // "C:" stays "C:": "C:\" would be another folder.
  if (!result.empty() && !IsDelimiter(result.back()) && !(result.size() == 2 && HasDrive(result))) {
    result.push_back('\\');
  }
  return result;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path = WithTrailingDelimiter(folder);
  path += name;
  return path;
}

bool IsAbsolutePath(std::string_view path) {
  // "C:\books", "\\server\share", and "\books" (the current drive's root).
  return (!path.empty() && IsDelimiter(path.front())) || (path.size() >= 3 && HasDrive(path) && IsDelimiter(path[2]));
}

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  std::string folder = length > 0 && length <= MAX_PATH + 1 ? Utf8(std::wstring_view(buffer, length)) : "C:\\";
  // Without its trailing delimiter, as the other systems give it; a root keeps it.
  if (folder.size() > 3 && IsDelimiter(folder.back())) folder.pop_back();
  return folder;
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring SystemPath(std::string_view path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // A relative path is as long as the system sees it: the current folder's
  // path and its own.
  std::size_t seen = wide.size();
  if (!IsAbsolutePath(path)) seen += ::GetCurrentDirectoryW(0, nullptr);
  if (seen < kPlainPathLimit) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::vector<wchar_t> full(needed);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  std::wstring absolute(full.data(), length);
  if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

std::int64_t UnixSeconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace inkweave::sys
