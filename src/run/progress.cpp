#include "run/progress.h"

#include <cstdio>

#include "base/utf8.h"
#include "sys/console.h"

namespace inkweave {

namespace {

using namespace std::chrono_literals;

constexpr auto kQuietStart = 1s;         // a shorter run shows nothing
constexpr auto kRedrawInterval = 100ms;  // at most ten times a second
constexpr int kDefaultColumns = 80;
constexpr char kClearLine[] = "\r\x1b[K";

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Megabytes(std::uint64_t bytes) { return Fixed(static_cast<double>(bytes) / 1e6) + " MB"; }

// The longest beginning of text that takes at most columns on the screen,
// counting one column for each character (not each byte).
std::string FitColumns(const std::string& text, int columns) {
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = !IsUtf8Continuation(text[i]);
    if (starts && ++used > columns) return text.substr(0, i);
  }
  return text;
}

}  // namespace

Progress::Progress(Console& errors, Console& output) : errors_(errors), output_(output), enabled_(errors.OnTerminal()) {
  if (enabled_) output_.BeforeEachLine([this] { Clear(); });
}

Progress::~Progress() {
  output_.BeforeEachLine(nullptr);
  try {
    Finish();
  } catch (...) {
    // A standard error that cannot be written has nothing more to say.
  }
}

void Progress::ArchiveStarted() {
  ++archives_;
  Draw();
}

void Progress::BookStarted(const BookSource& book) {
  ++booksBegun_;
  bookInHand_ = Console::Path(book.Shown(book.Path));
  Draw();
}

void Progress::BookEnded(bool failed, std::uint64_t bytes) {
  ++(failed ? booksFailed_ : booksDone_);
  bytes_ += bytes;
  if (booksDone_ + booksFailed_ >= booksBegun_) bookInHand_.clear();
  Draw();
}

void Progress::Finish() {
  if (finished_) return;
  finished_ = true;
  Clear();
  if (!everShown_) return;
  errors_.Write("inkweave: " + std::to_string(booksDone_ + booksFailed_) + " books, " + std::to_string(booksFailed_) +
                " failed, " + Megabytes(bytes_) + " in " + Fixed(Seconds()) + " s" + std::string(sys::LineEnd()));
}

double Progress::Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string Progress::Line() const {
  const double seconds = Seconds();
  std::string line = std::to_string(booksDone_) + " books done, " + std::to_string(booksFailed_) + " failed, " +
                     std::to_string(archives_) + " archives, " +
                     Fixed(seconds > 0 ? static_cast<double>(bytes_) / 1e6 / seconds : 0) + " MB/s";
  if (!bookInHand_.empty()) line += " | " + bookInHand_;
  return line;
}

void Progress::Draw() {
  if (!enabled_ || finished_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietStart || (shown_ && now - lastDraw_ < kRedrawInterval)) return;
  lastDraw_ = now;
  // One column short of the width, so the terminal never wraps the line.
  const int columns = sys::TerminalColumns(errors_.Target()).value_or(kDefaultColumns);
  errors_.Write(kClearLine + FitColumns(Line(), columns - 1));
  shown_ = true;
  everShown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  shown_ = false;
  errors_.Write(kClearLine);
}

}  // namespace inkweave
