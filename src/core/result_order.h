// What keeps a run's reports in walk order while books are worked out side
// by side: the walk's own steps (an archive's unzip error line) wait for
// their turn among the books' results.
#pragma once

#include <functional>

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
};

}  // namespace inkweave
