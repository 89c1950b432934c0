// What a job weighs: the memory it holds while it is worked out and until
// its result is committed. A job is handed on with an estimate from what is
// known before it begins (the size of its file); its work then tells the
// pool what it really comes to, before it takes more, so that the jobs in
// flight stay within their bound whatever their files said.
#pragma once

#include <cstdint>

namespace inkweave {

class JobWeight {
 public:
  virtual ~JobWeight() = default;

  // The job is about to hold up to bytes in all. When that is more than it
  // weighs, its weight is raised to it; this waits until the jobs in flight,
  // with the new weight, fit within the bound (and what they weigh past
  // their estimates within the bound on that), or until the job is the
  // oldest not yet committed (the one a single worker would be at: it goes
  // on alone, however heavy). Jobs worked out on the thread that hands them
  // on never wait.
  virtual void RaiseTo(std::uint64_t bytes) = 0;
  // The job holds no more than bytes from now on (its work is done, and only
  // its result waits for its turn): the room it leaves goes to other jobs.
  virtual void LowerTo(std::uint64_t bytes) = 0;
};

// The weight of a job that nothing else shares the memory with: a book
// worked out alone, or in a test.
class Unweighed final : public JobWeight {
 public:
  void RaiseTo(std::uint64_t) override {}
  void LowerTo(std::uint64_t) override {}
};

}  // namespace inkweave
