// How a long run goes, for someone watching a terminal: one line on the
// standard error that rewrites itself, and a summary when the run is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/book_source.h"
#include "core/console.h"

namespace inkweave {

class Progress {
 public:
  // Shows anything only when errors goes to a terminal, and only once the
  // run has lasted a second. Lines written to output first clear the
  // progress line, so the two never run into each other.
  Progress(Console& errors, Console& output);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void ArchiveStarted();
  // A book handed on to the workers: the line names the latest one.
  void BookStarted(const BookSource& book);
  // A book's result committed; bytes is the book's size.
  void BookEnded(bool failed, std::uint64_t bytes);

  // Clears the line and, when it was shown, writes the summary: books,
  // failures, bytes, seconds. Later calls do nothing.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();
  void Clear();
  double Seconds() const;
  std::string Line() const;

  Console& errors_;
  Console& output_;
  bool enabled_;
  bool shown_ = false;  // the line is on the screen now
  bool everShown_ = false;
  bool finished_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
  int booksDone_ = 0;
  int booksFailed_ = 0;
  int archives_ = 0;
  std::uint64_t bytes_ = 0;  // of the books handled so far
  int booksBegun_ = 0;
  std::string bookInHand_;  // the latest book begun, while any is in hand
};

}  // namespace inkweave
