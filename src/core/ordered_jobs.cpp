#include "core/ordered_jobs.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "sys/signals.h"

namespace inkweave {

OrderedJobs::OrderedJobs(const Limits& limits) : limits_(limits) {
  if (limits_.Workers < 1) limits_.Workers = 1;
  if (limits_.Workers == 1) return;
  const auto workers = static_cast<std::size_t>(limits_.Workers);
  threads_.reserve(workers);
  idle_.reserve(workers);
  wakeUp_ = std::make_unique<std::condition_variable[]>(workers);
  // Signals go to the walk's thread, which waits for them at the questions
  // and stops the run between books; a worker never takes one.
  platform::StartThreadsLeavingSignalsHere([this] { StartWorkers(); });
}

void OrderedJobs::StartWorkers() {
  for (int worker = 0; worker < limits_.Workers; ++worker) {
    try {
      threads_.emplace_back([this, worker] { Work(worker); });
    } catch (const std::system_error& failure) {
      // The system has no more threads to give (a limit on processes, or
      // memory): the ones there are do the work.
      startFailure_ = failure.code().value();
      return;
    } catch (const std::bad_alloc&) {
      startFailure_ = ENOMEM;
      return;
    }
  }
}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    toDo_.clear();
  }
  for (std::size_t worker = 0; worker < threads_.size(); ++worker) wakeUp_[worker].notify_one();
  for (std::thread& thread : threads_) thread.join();
}

void OrderedJobs::Submit(std::function<void(int worker)> work, std::function<void()> commit, std::uint64_t weight) {
  if (threads_.empty()) {
    work(0);
    commit();
    return;
  }
  while (CommitOldest(false)) {
  }
  // The job waits for room before any worker may begin it: what is worked
  // out at once stays within the limits.
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (HasRoomFor(weight)) break;
    }
    CommitOldest(true);
  }
  auto job = std::make_shared<Job>();
  job->Work = std::move(work);
  job->Commit = std::move(commit);
  job->Weight = weight;
  std::lock_guard<std::mutex> lock(mutex_);
  inFlight_.push_back(job);
  toDo_.push_back(std::move(job));
  weightInFlight_ += weight;
  WakeIdleWorker();  // with none idle, a worker takes the job when done with its own
}

void OrderedJobs::InTurn(std::function<void()> step) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inFlight_.empty()) {
      auto job = std::make_shared<Job>();
      job->Commit = std::move(step);
      job->Done = true;
      job->IsStep = true;
      inFlight_.push_back(std::move(job));
      return;
    }
  }
  step();
}

void OrderedJobs::Settle() {
  while (CommitOldest(true)) {
  }
}

void OrderedJobs::FinishOldest() {
  bool committedStep = true;
  while (committedStep && CommitOldest(true, &committedStep)) {
  }
}

void OrderedJobs::WaitForJobsInFlight() {
  std::unique_lock<std::mutex> lock(mutex_);
  workDone_.wait(lock, [this] {
    return std::all_of(inFlight_.begin(), inFlight_.end(), [](const std::shared_ptr<Job>& job) { return job->Done; });
  });
}

bool OrderedJobs::HasRoomFor(std::uint64_t weight) const {
  if (inFlight_.empty()) return true;
  return inFlight_.size() < limits_.JobsInFlight && weightInFlight_ + weight <= limits_.WeightInFlight;
}

bool OrderedJobs::CommitOldest(bool wait, bool* committedStep) {
  std::shared_ptr<Job> job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (inFlight_.empty()) return false;
    if (wait) workDone_.wait(lock, [this] { return inFlight_.front()->Done; });
    if (!inFlight_.front()->Done) return false;
    job = std::move(inFlight_.front());
    inFlight_.pop_front();
    weightInFlight_ -= job->Weight;
  }
  if (committedStep != nullptr) *committedStep = job->IsStep;
  if (job->Failure) std::rethrow_exception(job->Failure);
  job->Commit();
  return true;
}

void OrderedJobs::WakeIdleWorker() {
  if (!idle_.empty()) wakeUp_[idle_.back()].notify_one();
}

std::shared_ptr<OrderedJobs::Job> OrderedJobs::NextJob(int worker, std::shared_ptr<Job> done) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (done) {
    done->Done = true;
    done.reset();  // never the last reference: the job is in flight until committed
    workDone_.notify_all();
  }
  // Idle at once with the job done, so that the next job the commit lets in
  // goes to this worker again.
  if (toDo_.empty() && !stopping_) {
    idle_.push_back(worker);
    // Woken for a job that a worker done with its own took first, it waits on.
    wakeUp_[worker].wait(lock, [this, worker] { return stopping_ || (!toDo_.empty() && idle_.back() == worker); });
    if (!stopping_) idle_.pop_back();
  }
  if (stopping_) return nullptr;
  std::shared_ptr<Job> job = std::move(toDo_.front());
  toDo_.pop_front();
  if (!toDo_.empty()) WakeIdleWorker();
  return job;
}

void OrderedJobs::Work(int worker) {
  std::shared_ptr<Job> done;
  while (std::shared_ptr<Job> job = NextJob(worker, std::move(done))) {
    try {
      job->Work(worker);
    } catch (...) {
      job->Failure = std::current_exception();
    }
    // What the work held goes with the worker's part, outside the lock: its
    // end may take time (a work folder removed with its files). No other
    // thread looks at the work once the job is taken.
    job->Work = nullptr;
    done = std::move(job);
  }
}

}  // namespace inkweave
