#include "core/console.h"

#include "base/exceptions.h"

namespace inkweave {

namespace {

// Control characters by their UTF-8 bytes: C0 (but tab, and line break where
// kept), DEL, and C1 (U+0080 to U+009F, written C2 80 to C2 9F).
std::string ControlsShown(std::string_view text, bool keepLineBreaks) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c0 = byte < 0x20 && byte != '\t' && !(keepLineBreaks && byte == '\n');
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c0 || byte == 0x7F) {
      shown.push_back('?');
    } else if (c1) {
      shown.push_back('?');
      ++i;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

}  // namespace

Console::Console(sys::Stream stream, std::string_view codeSet) : stream_(stream), encoder_(codeSet) {}

Console Console::Capturing(std::string_view codeSet, bool terminal) {
  Console console(sys::Stream::Output(), codeSet);
  console.capture_ = true;
  console.captureAsTerminal_ = terminal;
  return console;
}

bool Console::OnTerminal() const { return capture_ ? captureAsTerminal_ : sys::IsTerminal(stream_); }

std::string Console::Own(std::string_view utf8) const { return encoder_.Encode(utf8); }

std::string Console::Path(std::string_view path) { return ControlsShown(path, false); }

std::string Console::Message(std::string_view text) const { return encoder_.Encode(ControlsShown(text, true)); }

void Console::Write(std::string_view text) {
  if (capture_) {
    captured_ += text;
    return;
  }
  // Plain IoError, even for a full disk: no book's writer may take it for
  // its own and try once more.
  if (sys::Status written = sys::Write(stream_, text); !written) throw IoError(written.Error().Message());
}

void Console::WriteLine(std::string_view text) {
  if (beforeLine_) beforeLine_();
  std::string line;
  const std::string_view end = sys::LineEnd();
  line.reserve(text.size() + end.size());
  line.append(text);
  line.append(end);
  Write(line);
}

}  // namespace inkweave
