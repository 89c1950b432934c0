#include "core/ordered_jobs.h"

#include <utility>

namespace inkweave {

OrderedJobs::OrderedJobs(const Limits& limits) : limits_(limits) {
  if (limits_.workers < 1) limits_.workers = 1;
  if (limits_.workers == 1) return;
  threads_.reserve(static_cast<std::size_t>(limits_.workers));
  for (int worker = 0; worker < limits_.workers; ++worker) threads_.emplace_back([this, worker] { Work(worker); });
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
  job->work = std::move(work);
  job->commit = std::move(commit);
  job->bytes = bytes;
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
      job->commit = std::move(step);
      job->done = true;
      job->isStep = true;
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
  return inFlight_.size() > limits_.jobsInFlight || bytesInFlight_ > limits_.bytesInFlight;
}

bool OrderedJobs::CommitOldest(bool wait, bool* committedStep) {
  std::shared_ptr<Job> job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (inFlight_.empty()) return false;
    if (wait) workDone_.wait(lock, [this] { return inFlight_.front()->done; });
    if (!inFlight_.front()->done) return false;
    job = std::move(inFlight_.front());
    inFlight_.pop_front();
    bytesInFlight_ -= job->bytes;
  }
  if (committedStep != nullptr) *committedStep = job->isStep;
  if (job->failure) std::rethrow_exception(job->failure);
  job->commit();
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
      job->work(worker);
    } catch (...) {
      job->failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
      job->work = nullptr;  // what the work held goes with the worker's part
    }
    workDone_.notify_all();
  }
}

}  // namespace inkweave
