#include "core/ordered_jobs.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "platform/signals.h"

namespace inkweave {

OrderedJobs::OrderedJobs(const Limits& limits) : limits_(limits) {
  if (limits_.Workers < 1) limits_.Workers = 1;
  if (limits_.Workers == 1) return;
  threads_.reserve(static_cast<std::size_t>(limits_.Workers));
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
  workToDo_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void OrderedJobs::Submit(std::function<void(int worker)> work, std::function<void()> commit, std::uint64_t bytes) {
  if (threads_.empty()) {
    work(0);
    commit();
    return;
  }
  auto job = std::make_shared<Job>();
  job->Work = std::move(work);
  job->Commit = std::move(commit);
  job->Bytes = bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_.push_back(job);
    toDo_.push_back(job);
    bytesInFlight_ += bytes;
  }
  workToDo_.notify_one();
  while (CommitOldest(false)) {
  }
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!OverLimits()) break;
    }
    CommitOldest(true);
  }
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

bool OrderedJobs::OverLimits() const {
  if (inFlight_.size() <= 1) return false;
  return inFlight_.size() > limits_.JobsInFlight || bytesInFlight_ > limits_.BytesInFlight;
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
    bytesInFlight_ -= job->Bytes;
  }
  if (committedStep != nullptr) *committedStep = job->IsStep;
  if (job->Failure) std::rethrow_exception(job->Failure);
  job->Commit();
  return true;
}

void OrderedJobs::Work(int worker) {
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workToDo_.wait(lock, [this] { return stopping_ || !toDo_.empty(); });
      if (stopping_) return;
      job = std::move(toDo_.front());
      toDo_.pop_front();
    }
    try {
      job->Work(worker);
    } catch (...) {
      job->Failure = std::current_exception();
    }
    // What the work held goes with the worker's part, outside the lock: its
    // end may take time (a work folder removed with its files). No other
    // thread looks at the work once the job is taken.
    job->Work = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->Done = true;
    }
    workDone_.notify_all();
  }
}

}  // namespace inkweave
