// What keeps a run's reports in walk order while books are worked out side
// by side: the walk's own steps (an archive's unzip error line) wait for
// their turn among the books' results.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace inkweave {

class ResultOrder {
 public:
  virtual ~ResultOrder() = default;
  // Takes step in its turn: once the results of everything handed on before
  // it are committed, on the thread that commits them.
  virtual void InTurn(std::function<void()> step) = 0;
  // Commits every result handed on so far: for the walk to ask the user a
  // question below the lines of the books before it.
  virtual void Settle() = 0;
  // Commits the results that are done, in their order, until ready() holds:
  // for the walk to wait for jobs it handed on (an archive's members being
  // unpacked) while the books before them go on being worked out and
  // committed. ready is asked on this thread, each time a job is done, and
  // must not call back here. Where every job is done as it is handed on,
  // ready() holds at once, or after a Settle.
  virtual void CommitUntil(const std::function<bool()>& ready) {
    if (!ready()) Settle();
  }
  // Has work(worker) done, then commit() in its turn. Here both at once, on
  // this thread; a pool of workers does the work beside the walk.
  virtual void Submit(std::function<void(int worker)> work, std::function<void()> commit, std::uint64_t weight) {
    (void)weight;
    work(0);
    InTurn(std::move(commit));
  }
};

}  // namespace inkweave
