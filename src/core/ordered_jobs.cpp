#include "core/ordered_jobs.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "sys/stop_requests.h"

namespace inkweave {

namespace {

// What a job of that weight weighs past the estimate it was handed on with.
std::uint64_t GrowthOf(std::uint64_t weight, std::uint64_t estimate) { return weight > estimate ? weight - estimate : 0; }

// Thrown by a raise that waits when the pool stops: the job is given up, and
// its result, which nothing will commit, goes with it. No std::exception, so
// that no handler of a book's failures takes it for the book's.
struct JobGivenUp {};

}  // namespace

class OrderedJobs::Hand final : public JobWeight {
 public:
  explicit Hand(OrderedJobs& pool) : pool_(pool) {}

  // Set by the worker's own thread when it takes a job, and cleared when done.
  void Take(Job* job) { job_ = job; }

  void RaiseTo(std::uint64_t bytes) override {
    if (job_ != nullptr) pool_.Raise(*job_, bytes);
  }
  void LowerTo(std::uint64_t bytes) override {
    if (job_ != nullptr) pool_.Lower(*job_, bytes);
  }

 private:
  OrderedJobs& pool_;
  Job* job_ = nullptr;  // none when jobs are worked out on the walk's thread
};

OrderedJobs::OrderedJobs(const Limits& limits) : limits_(limits) {
  if (limits_.Workers < 1) limits_.Workers = 1;
  for (int worker = 0; worker < limits_.Workers; ++worker) hands_.push_back(std::make_unique<Hand>(*this));
  if (limits_.Workers == 1) return;
  const auto workers = static_cast<std::size_t>(limits_.Workers);
  threads_.reserve(workers);
  idle_.reserve(workers);
  wakeUp_ = std::make_unique<std::condition_variable[]>(workers);
  // Requests to stop go to the walk's thread, which waits for them at the
  // questions and stops the run between books; a worker never takes one.
  sys::StartThreadsLeavingStopRequestsHere([this] { StartWorkers(); });
}

void OrderedJobs::StartWorkers() {
  for (int worker = 0; worker < limits_.Workers; ++worker) {
    try {
      threads_.emplace_back([this, worker] { Work(worker); });
    } catch (const std::system_error& failure) {
      // The system has no more threads to give (a limit on processes, or
      // memory): the ones there are do the work.
      startFailure_ = sys::SystemError::FromLibraryCode(failure.code().value());
      return;
    } catch (const std::bad_alloc&) {
      startFailure_ = sys::SystemError(sys::ErrorKind::NoMemory);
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
  roomMade_.notify_all();
  for (std::size_t worker = 0; worker < threads_.size(); ++worker) wakeUp_[worker].notify_one();
  for (std::thread& thread : threads_) thread.join();
}

JobWeight& OrderedJobs::WeightOfJobAt(int worker) { return *hands_[static_cast<std::size_t>(worker)]; }

void OrderedJobs::Submit(std::function<void(int worker)> work, std::function<void()> commit, std::uint64_t weight) {
  if (threads_.empty()) {
    work(0);
    commit();
    return;
  }
  while (CommitOldest(false)) {
  }
  auto job = std::make_shared<Job>();
  job->Work = std::move(work);
  job->Commit = std::move(commit);
  job->Weight = weight;
  job->Estimate = weight;
  // The job waits for room before any worker may begin it: what is worked
  // out at once stays within the limits. Room is made by commits, and by
  // jobs whose work is done with most of what it held.
  std::unique_lock<std::mutex> lock(mutex_);
  while (!HasRoomFor(weight)) {
    walkMayGoOn_.wait(lock, [this, weight] { return HasRoomFor(weight) || inFlight_.front()->Done; });
    if (HasRoomFor(weight)) break;
    lock.unlock();
    CommitOldest(false);
    lock.lock();
  }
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

void OrderedJobs::CommitUntil(const std::function<bool()>& ready) {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      walkMayGoOn_.wait(lock, [this, &ready] { return ready() || inFlight_.empty() || inFlight_.front()->Done; });
      // Nothing in flight can make it ready any more.
      if (ready() || inFlight_.empty()) return;
    }
    CommitOldest(false);
  }
}

void OrderedJobs::FinishOldest() {
  bool committedStep = true;
  while (committedStep && CommitOldest(true, &committedStep)) {
  }
}

void OrderedJobs::WaitForJobsInFlight() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing is committed meanwhile, so a raise that waits for room would
  // wait for ever: raises go through until every job is done. This comes
  // only after a disk was found full, and the memory taken past the bound is
  // that of the books already handed on.
  waitingForJobsInFlight_ = true;
  roomMade_.notify_all();
  walkMayGoOn_.wait(lock, [this] {
    return std::all_of(inFlight_.begin(), inFlight_.end(), [](const std::shared_ptr<Job>& job) { return job->Done; });
  });
  waitingForJobsInFlight_ = false;
}

bool OrderedJobs::HasRoomFor(std::uint64_t weight) const {
  if (inFlight_.empty()) return true;
  return inFlight_.size() < limits_.JobsInFlight && raisesWaiting_ == 0 &&
         weightInFlight_ + weight <= limits_.WeightInFlight;
}

void OrderedJobs::Raise(Job& job, std::uint64_t weight) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (weight <= job.Weight) return;
  // A job is in flight until it is committed, which comes after its work.
  const auto fits = [this, &job, weight] {
    const std::uint64_t growth = GrowthOf(weight, job.Estimate) - GrowthOf(job.Weight, job.Estimate);
    const bool withinBounds = weightInFlight_ - job.Weight + weight <= limits_.WeightInFlight &&
                              growthInFlight_ + growth <= limits_.GrowthInFlight;
    return withinBounds || inFlight_.front().get() == &job || waitingForJobsInFlight_;
  };
  if (!fits()) {
    ++raisesWaiting_;
    roomMade_.wait(lock, [this, &fits] { return stopping_ || fits(); });
    if (--raisesWaiting_ == 0) walkMayGoOn_.notify_one();
    if (stopping_) throw JobGivenUp{};
  }
  Reweigh(job, weight);
}

void OrderedJobs::Reweigh(Job& job, std::uint64_t weight) {
  weightInFlight_ = weightInFlight_ - job.Weight + weight;
  growthInFlight_ = growthInFlight_ - GrowthOf(job.Weight, job.Estimate) + GrowthOf(weight, job.Estimate);
  job.Weight = weight;
}

void OrderedJobs::Lower(Job& job, std::uint64_t weight) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (weight >= job.Weight) return;
  Reweigh(job, weight);
  if (raisesWaiting_ > 0) roomMade_.notify_all();
  walkMayGoOn_.notify_one();
}

bool OrderedJobs::CommitOldest(bool wait, bool* committedStep) {
  std::shared_ptr<Job> job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (inFlight_.empty()) return false;
    if (wait) walkMayGoOn_.wait(lock, [this] { return inFlight_.front()->Done; });
    if (!inFlight_.front()->Done) return false;
    job = std::move(inFlight_.front());
    inFlight_.pop_front();
    weightInFlight_ -= job->Weight;
    growthInFlight_ -= GrowthOf(job->Weight, job->Estimate);
    // Room is made, and another job is the oldest.
    if (raisesWaiting_ > 0) roomMade_.notify_all();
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
    walkMayGoOn_.notify_one();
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
  Hand& hand = *hands_[static_cast<std::size_t>(worker)];
  std::shared_ptr<Job> done;
  while (std::shared_ptr<Job> job = NextJob(worker, std::move(done))) {
    hand.Take(job.get());
    try {
      job->Work(worker);
    } catch (...) {
      job->Failure = std::current_exception();
    }
    hand.Take(nullptr);
    // What the work held goes with the worker's part, outside the lock: its
    // end may take time (a work folder removed with its files). No other
    // thread looks at the work once the job is taken.
    job->Work = nullptr;
    done = std::move(job);
  }
}

}  // namespace inkweave
