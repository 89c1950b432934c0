#include "sys/console.h"

#include <algorithm>
#include <atomic>

#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// The exit status of a process stopped by a request (sys/stop_requests.h).
constexpr UINT kStoppedStatus = 130;
// How many UTF-16 units go to the console in one call.
constexpr std::size_t kConsoleChunk = 8192;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

Status WriteToConsole(HANDLE console, std::string_view utf8) {
  const std::wstring wide = Wide(utf8);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min(rest.size(), kConsoleChunk));
    if (!::WriteConsoleW(console, rest.data(), part, &written, nullptr)) return LastError();
    rest.remove_prefix(written);
  }
  return {};
}

// The input's mode before key mode, for the handler that ends the process
// meanwhile to put back. Only one KeyMode lives at a time.
std::atomic<HANDLE> keyModeInput{nullptr};
std::atomic<DWORD> savedInputMode{0};

// A request to stop while a key is awaited ends the process at once, as
// the other systems' default action does, with the console as it was.
BOOL WINAPI EndKeyWait(DWORD) {
  if (HANDLE input = keyModeInput.load(); input != nullptr) ::SetConsoleMode(input, savedInputMode.load());
  ::ExitProcess(kStoppedStatus);
  return TRUE;
}

}  // namespace

Stream Stream::Input() { return Stream(reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE))); }
Stream Stream::Output() { return Stream(reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE))); }
Stream Stream::Error() { return Stream(reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_ERROR_HANDLE))); }

std::string_view LineEnd() { return "\r\n"; }

Status Write(Stream stream, std::string_view text) {
  HANDLE handle = NativeFile::Handle(stream);
  // A console is given the characters, which it shows whatever its code
  // page; a file or a pipe the UTF-8 bytes.
  if (IsConsole(handle)) return WriteToConsole(handle, text);
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    if (!::WriteFile(handle, text.data(), part, &written, nullptr)) return LastError();
    text.remove_prefix(written);
  }
  return {};
}

bool IsTerminal(Stream stream) { return IsConsole(NativeFile::Handle(stream)); }

Status CheckTerminal(Stream stream) {
  DWORD mode = 0;
  if (!::GetConsoleMode(NativeFile::Handle(stream), &mode)) return SystemError(ErrorKind::NotATerminal);
  return {};
}

std::optional<int> TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(NativeFile::Handle(stream), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

struct KeyMode::Saved {
  DWORD Mode = 0;
};

KeyMode::KeyMode(Stream input) : input_(input) {
  HANDLE handle = NativeFile::Handle(input);
  auto saved = std::make_unique<Saved>();
  if (!::GetConsoleMode(handle, &saved->Mode)) {
    outcome_ = LastError();
    return;
  }
  keyModeInput.store(handle);
  savedInputMode.store(saved->Mode);
  ::SetConsoleCtrlHandler(EndKeyWait, TRUE);
  saved_ = std::move(saved);
  // Keys one at a time, not shown; Ctrl+C still reaches the handler.
  const DWORD keys = saved_->Mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  if (!::SetConsoleMode(handle, keys)) {
    outcome_ = LastError();
    Restore();
    return;
  }
  // Keys typed before the wait do not end it.
  ::FlushConsoleInputBuffer(handle);
}

KeyMode::~KeyMode() { Restore(); }

void KeyMode::Restore() {
  if (!saved_) return;
  ::SetConsoleMode(NativeFile::Handle(input_), saved_->Mode);
  ::SetConsoleCtrlHandler(EndKeyWait, FALSE);
  keyModeInput.store(nullptr);
  saved_.reset();
}

Status ReadOneKey(Stream input) {
  HANDLE handle = NativeFile::Handle(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputW(handle, &record, 1, &got)) return LastError();
    if (got == 0) return {};
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    // Shift, Ctrl and Alt alone are no key press of their own.
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL) continue;
    return {};
  }
}

std::optional<char> ReadByte(Stream input) {
  char c;
  DWORD got = 0;
  if (!::ReadFile(NativeFile::Handle(input), &c, 1, &got, nullptr) || got != 1) return std::nullopt;
  return c;
}

}  // namespace inkweave::sys
