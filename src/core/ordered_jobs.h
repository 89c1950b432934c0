// Jobs worked out on a pool of threads, their results committed on the
// thread that hands them on, strictly in the order they came: the output of
// a run is the same whatever the timing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/job_weight.h"
#include "core/result_order.h"
#include "sys/error.h"

namespace inkweave {

class OrderedJobs : public ResultOrder {
 public:
  struct Limits {
    int Workers = 1;  // 1: every job is worked out and committed at once, on this thread
    // Jobs handed on and not yet committed, and what they weigh together (for
    // books, the memory they take while worked out): a job that would pass
    // either waits for commits before any worker begins it, and a job whose
    // weight its work raises waits as JobWeight says. One job is always let
    // through when nothing else is in flight, however heavy.
    std::size_t JobsInFlight = 4;
    std::uint64_t WeightInFlight = std::uint64_t{256} << 20;
    // What the jobs in flight may weigh together beyond the estimates they
    // were handed on with: a job whose work raises it past its estimate
    // waits until that growth fits as well, or until it is the oldest. Jobs
    // that become more than their estimates said are rare (a book whose
    // notes embed copies of copies), and every one of them may grow as far
    // as the bound on one job's growth: with many workers, many of them
    // growing at once would take all of WeightInFlight, where one or two
    // workers hold one or two.
    std::uint64_t GrowthInFlight = ~std::uint64_t{0};
  };

  // Starts the workers. When the system will not start a thread, the jobs go
  // to the workers that started, or are worked out on this thread when none
  // did (StartFailure says why).
  explicit OrderedJobs(const Limits& limits);
  // Stops the workers after the jobs they are at; what was not committed is
  // dropped (the run ended by a failure).
  ~OrderedJobs() override;
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // The threads that work jobs out, or 1 when this thread does.
  int Workers() const { return threads_.empty() ? 1 : static_cast<int>(threads_.size()); }
  // Why the first worker that could not be started did not start, if one
  // did not; and how many were not started.
  const std::optional<sys::SystemError>& StartFailure() const { return startFailure_; }
  int WorkersNotStarted() const { return startFailure_ ? limits_.Workers - static_cast<int>(threads_.size()) : 0; }

  // Has work(worker) done on a worker thread (worker numbers its thread, from
  // 0, for state of the thread's own), then commit() on this thread in its
  // turn. Before it hands the job on, it commits earlier results that are
  // done, and waits for more while the job does not fit within the limits,
  // or while the work of jobs in flight waits to take more. weight is the
  // job's first estimate; its work changes it through WeightOfJobAt. An
  // exception that leaves work comes out of the commit in its turn; one that
  // leaves commit comes out here, or from Settle or CommitUntil.
  void Submit(std::function<void(int worker)> work, std::function<void()> commit, std::uint64_t weight) override;
  void InTurn(std::function<void()> step) override;
  void Settle() override;
  void CommitUntil(const std::function<bool()>& ready) override;
  // The weight of the job that worker is at, for its work alone to change.
  // A job worked out on this thread is alone and never waits. A raise that
  // waits when the pool stops (it is destroyed) gives up the job: it throws
  // something that only the pool catches.
  JobWeight& WeightOfJobAt(int worker);
  // Commits what comes before the oldest job not yet committed and that job,
  // and nothing after it: a run asked to stop ends as it would have with one
  // worker, after the book in hand. The rest is dropped with the object.
  void FinishOldest();
  // Waits until every job handed on and not yet committed is worked out,
  // committing none: for a commit that needs what later jobs hold. Call it
  // from a commit, on this thread. Raises that wait meanwhile go through.
  void WaitForJobsInFlight();

 private:
  struct Job {
    std::function<void(int)> Work;
    std::function<void()> Commit;
    std::uint64_t Weight = 0;
    std::uint64_t Estimate = 0;  // the weight it was handed on with
    bool Done = false;
    bool IsStep = false;  // a step of the walk's own, not a job
    std::exception_ptr Failure;
  };

  // The weight of the job a worker is at, as that worker's work sees it.
  class Hand;

  void StartWorkers();
  void Work(int worker);
  // Marks the job the worker has done (if any) done, then waits until there
  // is a job for the worker and takes it; null once the pool stops.
  std::shared_ptr<Job> NextJob(int worker, std::shared_ptr<Job> done);
  // Wakes the worker that went idle last, if any, for a job waiting in toDo_.
  void WakeIdleWorker();
  // Commits the oldest job, waiting for it to be done when wait is true;
  // false when there was nothing it could commit. committedStep tells whether
  // what was committed was a step of the walk's own.
  bool CommitOldest(bool wait, bool* committedStep = nullptr);
  // Whether a job of that weight may join those in flight: one always may
  // when none is in flight; none may while a job in flight waits to take
  // more, which goes first.
  bool HasRoomFor(std::uint64_t weight) const;
  // The weight of job, which a worker is at, raised to weight: waits as
  // JobWeight::RaiseTo says.
  void Raise(Job& job, std::uint64_t weight);
  void Lower(Job& job, std::uint64_t weight);
  // Gives job the weight, keeping the sums in flight.
  void Reweigh(Job& job, std::uint64_t weight);

  Limits limits_;
  std::mutex mutex_;
  // This thread waits on it for a job done or room made; raises wait on the
  // other for room made, the oldest job committed or the pool stopping.
  std::condition_variable walkMayGoOn_;
  std::condition_variable roomMade_;
  std::deque<std::shared_ptr<Job>> inFlight_;  // in order, committed from the front
  std::deque<std::shared_ptr<Job>> toDo_;      // not yet taken by a worker
  // Idle workers, the one that went idle last at the back. A waiting job
  // goes to that one (or to a worker done with its own first), so that when
  // fewer jobs are in flight than there are workers (the memory bound holds
  // them back), the same few workers take them in turn, and only those hold
  // the memory of the books they worked out.
  std::vector<int> idle_;
  std::unique_ptr<std::condition_variable[]> wakeUp_;  // per worker
  std::uint64_t weightInFlight_ = 0;
  std::uint64_t growthInFlight_ = 0;  // of the jobs in flight past their estimates
  int raisesWaiting_ = 0;
  bool waitingForJobsInFlight_ = false;  // this thread waits for every job: raises go through
  bool stopping_ = false;
  std::vector<std::unique_ptr<Hand>> hands_;  // one per worker, or one for this thread
  std::vector<std::thread> threads_;
  std::optional<sys::SystemError> startFailure_;
};

}  // namespace inkweave
