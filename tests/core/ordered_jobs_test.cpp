// Jobs on worker threads, results committed in the order the jobs came.
#include "core/ordered_jobs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace inkweave {
namespace {

using namespace std::chrono_literals;

// Whatever the workers take, the commits come in order, the walk's own steps
// among them, and each on the submitting thread.
TEST(OrderedJobs, CommitsInTheOrderTheJobsCame) {
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> committed;
    std::set<int> workersSeen;
    const std::thread::id submitter = std::this_thread::get_id();
    {
      OrderedJobs jobs({workers, 6});
      std::mt19937 random(workers);
      for (int i = 0; i < 60; ++i) {
        const auto pause = std::chrono::microseconds(random() % 2000);
        auto result = std::make_shared<int>(-1);
        jobs.Submit(
            [i, pause, result, &workersSeen](int worker) {
              std::this_thread::sleep_for(pause);
              *result = i;
              static std::mutex seen;
              std::lock_guard<std::mutex> lock(seen);
              workersSeen.insert(worker);
            },
            [&committed, result, submitter] {
              EXPECT_EQ(std::this_thread::get_id(), submitter);
              committed.push_back("job " + std::to_string(*result));
            },
            0);
        if (i % 10 == 9) jobs.InTurn([&committed, i] { committed.push_back("step after " + std::to_string(i)); });
      }
      jobs.Settle();
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
      expected.push_back("job " + std::to_string(i));
      if (i % 10 == 9) expected.push_back("step after " + std::to_string(i));
    }
    EXPECT_EQ(committed, expected);
    for (int worker : workersSeen) EXPECT_LT(worker, workers);
  }
}

// A stopped run: the steps before the oldest job and that job are committed,
// even when later jobs finished first; nothing after it.
TEST(OrderedJobs, FinishOldestCommitsTheOldestJobAndNothingAfterIt) {
  std::vector<std::string> committed;
  {
    OrderedJobs jobs({2, 8});
    std::atomic<bool> release{false};
    jobs.InTurn([&committed] { committed.push_back("step"); });
    jobs.Submit(
        [&release](int) {
          while (!release) std::this_thread::sleep_for(1ms);
        },
        [&committed] { committed.push_back("job 0"); }, 0);
    jobs.Submit([](int) {}, [&committed] { committed.push_back("job 1"); }, 0);
    jobs.InTurn([&committed] { committed.push_back("step after 1"); });
    std::this_thread::sleep_for(20ms);  // job 1 is done long before job 0
    release = true;
    jobs.FinishOldest();
  }
  EXPECT_EQ(committed, (std::vector<std::string>{"step", "job 0"}));
}

// One worker: each job is worked out and committed before Submit returns,
// as a run without threads does.
TEST(OrderedJobs, OneWorkerDoesEverythingAtOnce) {
  OrderedJobs jobs({1, 4});
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    jobs.Submit([&order, i](int worker) { order.push_back(10 * i + worker); },
                [&order, i] { order.push_back(10 * i + 5); }, 0);
    EXPECT_EQ(order.back(), 10 * i + 5);
  }
  jobs.InTurn([&order] { order.push_back(99); });
  EXPECT_EQ(order, (std::vector<int>{0, 5, 10, 15, 20, 25, 99}));
}

// After each hand-on, never more jobs in flight than the limit, nor more
// weight, but always one, however heavy: with many light jobs the count is
// what binds, with heavy ones the weight.
TEST(OrderedJobs, InFlightStaysWithinTheLimits) {
  struct Case {
    const char* What;
    OrderedJobs::Limits Limits;
    std::uint64_t (*WeightOf)(int job);
  } cases[] = {
      {"many light jobs", {2, 3, std::uint64_t{1} << 30}, [](int) -> std::uint64_t { return 1; }},
      {"heavy jobs, now and then one heavier than the limit",
       {2, 40, 1000},
       [](int job) -> std::uint64_t { return job % 7 == 0 ? 5000 : 400; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::size_t jobsInFlight = 0;  // changed only on this thread: commits run here
    std::uint64_t weightInFlight = 0;
    std::size_t mostJobs = 0;
    OrderedJobs jobs(c.Limits);
    for (int i = 0; i < 60; ++i) {
      const std::uint64_t weight = c.WeightOf(i);
      ++jobsInFlight;
      weightInFlight += weight;
      jobs.Submit([](int) { std::this_thread::sleep_for(200us); },
                  [&jobsInFlight, &weightInFlight, weight] {
                    --jobsInFlight;
                    weightInFlight -= weight;
                  },
                  weight);
      EXPECT_LE(jobsInFlight, c.Limits.JobsInFlight) << "after job " << i;
      if (jobsInFlight > 1) {
        EXPECT_LE(weightInFlight, c.Limits.WeightInFlight) << "after job " << i;
      }
      mostJobs = std::max(mostJobs, jobsInFlight);
    }
    jobs.Settle();
    EXPECT_EQ(jobsInFlight, 0u);
    EXPECT_GE(mostJobs, 2u) << "the workers had work side by side";
  }
}

// With fewer jobs in flight than workers (as when the memory bound holds
// them back), the same few workers take them in turn: only those hold the
// memory of the books they worked out, however many workers there are.
TEST(OrderedJobs, FewJobsInFlightGoToTheSameFewWorkers) {
  std::set<int> workersSeen;
  OrderedJobs jobs({16, 1});
  std::this_thread::sleep_for(100ms);  // every worker has started and waits
  for (int i = 0; i < 64; ++i) {
    jobs.Submit([&workersSeen](int worker) { workersSeen.insert(worker); }, [] {}, 0);
  }
  jobs.Settle();
  EXPECT_LE(workersSeen.size(), 4u);
}

// What a job's work held goes without the pool's lock held: its end may take
// a while (a work folder removed with its files), and the walk's thread goes
// on meanwhile, handing on and committing.
TEST(OrderedJobs, WhatTheWorkHeldGoesWithoutHoldingThePool) {
  std::atomic<bool> ending{false};
  std::atomic<bool> walkWentOn{false};
  std::atomic<bool> sawTheWalkGoOn{false};
  struct Held {
    Held(std::atomic<bool>& ending, std::atomic<bool>& walkWentOn, std::atomic<bool>& sawIt)
        : Ending(ending), WalkWentOn(walkWentOn), SawIt(sawIt) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      Ending = true;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!WalkWentOn && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      SawIt = WalkWentOn.load();
    }
    std::atomic<bool>& Ending;
    std::atomic<bool>& WalkWentOn;
    std::atomic<bool>& SawIt;
  };
  OrderedJobs jobs({2, 8});
  auto held = std::make_shared<Held>(ending, walkWentOn, sawTheWalkGoOn);
  jobs.Submit([held = std::move(held)](int) {}, [] {}, 0);  // the work holds the last reference
  while (!ending) std::this_thread::sleep_for(1ms);
  jobs.InTurn([] {});
  walkWentOn = true;
  jobs.Settle();
  EXPECT_TRUE(sawTheWalkGoOn) << "the walk's thread waited for the end of what the work held";
}

// A job whose work throws: the exception comes out in its turn, after the
// jobs before it are committed; the jobs after it are not.
TEST(OrderedJobs, AFailedJobRaisesInItsTurn) {
  std::vector<int> committed;
  OrderedJobs jobs({2, 8});
  bool raised = false;
  try {
    for (int i = 0; i < 6; ++i) {
      jobs.Submit(
          [i](int) {
            if (i == 3) throw std::runtime_error("job 3 failed");
          },
          [&committed, i] { committed.push_back(i); }, 0);
    }
    jobs.Settle();
  } catch (const std::runtime_error& error) {
    raised = true;
    EXPECT_STREQ(error.what(), "job 3 failed");
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(committed, (std::vector<int>{0, 1, 2}));
}

// A flag one thread raises and another waits for, within a patience that
// only a fault runs out.
class Flag {
 public:
  void Raise() { raised_ = true; }
  bool IsRaised() const { return raised_; }
  // Whether the flag rose within the time given.
  bool WaitFor(std::chrono::milliseconds patience = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!raised_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return raised_;
  }

 private:
  std::atomic<bool> raised_{false};
};

// Ends the test program when what it guards does not end in time: a wait that
// never ends would otherwise hold the whole suite.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, 60s, [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: %s did not end\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// A job's work raises its weight while an older job holds 60 of a bound of
// 100: a raise that fits goes on at once; one that does not waits for the
// older job's commit, and so does one that fits but takes the jobs past the
// bound on what they weigh beyond their first estimates; the oldest job goes
// on past the bounds, however heavy.
TEST(OrderedJobs, ARaiseWaitsUntilTheJobsFitOrItIsTheOldest) {
  constexpr std::uint64_t kNoGrowthBound = ~std::uint64_t{0};
  const struct {
    const char* What;
    std::uint64_t RaisedTo;
    bool OldestRaises;  // the older job raises, past the bound
    bool GoesOnAtOnce;
    std::uint64_t GrowthBound;
  } cases[] = {
      {"a raise that fits", 40, false, true, kNoGrowthBound},
      {"a raise past the bound", 41, false, false, kNoGrowthBound},
      {"the oldest raising past the bound", 1000, true, true, kNoGrowthBound},
      {"a raise within the growth bound", 30, false, true, 30},
      {"a raise that fits but grows past the growth bound", 31, false, false, 30},
      {"the oldest growing past the growth bound", 1000, true, true, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Watchdog watchdog(c.What);
    OrderedJobs jobs({2, 8, 100, c.GrowthBound});
    Flag bothHandedOn;
    Flag releaseOlder;
    Flag raised;
    std::vector<std::string> committed;
    jobs.Submit(
        [&](int worker) {
          ASSERT_TRUE(bothHandedOn.WaitFor());
          if (c.OldestRaises) {
            jobs.WeightOfJobAt(worker).RaiseTo(c.RaisedTo);
            raised.Raise();
          }
          ASSERT_TRUE(releaseOlder.WaitFor());
        },
        [&committed] { committed.push_back("older"); }, 60);
    jobs.Submit(
        [&](int worker) {
          if (c.OldestRaises) return;
          jobs.WeightOfJobAt(worker).RaiseTo(c.RaisedTo);
          raised.Raise();
        },
        [&committed] { committed.push_back("younger"); }, 0);
    bothHandedOn.Raise();
    EXPECT_EQ(raised.WaitFor(c.GoesOnAtOnce ? 10s : 200ms), c.GoesOnAtOnce);
    releaseOlder.Raise();
    jobs.Settle();
    EXPECT_TRUE(raised.IsRaised());
    EXPECT_EQ(committed, (std::vector<std::string>{"older", "younger"}));
  }
}

// A job done with most of what it held makes room at once, before its
// commit: a heavy job handed on after it is let in while an older job still
// holds the commits back; and while a job waits to take more, nothing new is
// let in before it.
TEST(OrderedJobs, LoweringMakesRoomAndWaitingRaisesGoFirst) {
  Watchdog watchdog("lowering");
  OrderedJobs jobs({2, 8, 100});
  Flag releaseOldest;
  Flag lowered;
  jobs.Submit([&](int) { ASSERT_TRUE(releaseOldest.WaitFor()); }, [] {}, 10);
  jobs.Submit(
      [&](int worker) {
        jobs.WeightOfJobAt(worker).LowerTo(5);
        lowered.Raise();
      },
      [] {}, 80);
  ASSERT_TRUE(lowered.WaitFor());
  jobs.Submit([](int) {}, [] {}, 80);  // 10 + 5 + 80: in without a commit
  EXPECT_FALSE(releaseOldest.IsRaised());

  // Now a job whose raise waits for the oldest (10 + 5 + 80 + 50), and one
  // handed on meanwhile: it waits too, for the raise.
  Flag raising;
  Flag raised;
  jobs.Submit(
      [&](int worker) {
        raising.Raise();
        jobs.WeightOfJobAt(worker).RaiseTo(50);
        raised.Raise();
      },
      [] {}, 0);
  ASSERT_TRUE(raising.WaitFor());
  std::this_thread::sleep_for(20ms);
  std::atomic<bool> handedOn{false};
  std::atomic<bool> heldBack{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    heldBack = !handedOn;
    releaseOldest.Raise();
  });
  jobs.Submit([](int) {}, [] {}, 1);
  handedOn = true;
  releaser.join();
  EXPECT_TRUE(heldBack) << "a job was let in before the raise that waited";
  EXPECT_TRUE(raised.WaitFor());
  jobs.Settle();
}

// Jobs worked out on the walk's thread are alone: their weight never waits,
// however far past the bound it goes.
TEST(OrderedJobs, OneWorkerNeverWaitsToRaise) {
  OrderedJobs jobs({1, 4, 100});
  int committed = 0;
  for (int i = 0; i < 3; ++i) {
    jobs.Submit(
        [&jobs](int worker) {
          jobs.WeightOfJobAt(worker).RaiseTo(std::uint64_t{1} << 40);
          jobs.WeightOfJobAt(worker).LowerTo(0);
        },
        [&committed] { ++committed; }, 90);
  }
  EXPECT_EQ(committed, 3);
}

// Every worker waits to take more memory, behind the oldest job, which is
// done and waits for its commit; and the job the walk waits for has no
// worker. Waiting for it while committing what is done lets the raises, and
// then that job, go on.
TEST(OrderedJobs, CommitUntilCommitsWhatIsDoneWhileItWaits) {
  Watchdog watchdog("CommitUntil");
  OrderedJobs jobs({2, 8, 100});
  std::vector<std::string> committed;
  Flag go;
  std::atomic<int> raising{0};
  Flag awaited;
  // All handed on while the oldest is at work, so that no hand-on commits it,
  // and before any raise waits, which would hold the hand-ons back.
  jobs.Submit([&](int) { ASSERT_TRUE(go.WaitFor()); }, [&committed] { committed.push_back("oldest"); }, 50);
  for (const char* name : {"first", "second"}) {
    jobs.Submit(
        [&jobs, &raising, &go](int worker) {
          ASSERT_TRUE(go.WaitFor());
          ++raising;
          jobs.WeightOfJobAt(worker).RaiseTo(60);  // with the oldest's 50, past 100
        },
        [&committed, name] { committed.push_back(name); }, 0);
  }
  jobs.Submit([&](int) { awaited.Raise(); }, [&committed] { committed.push_back("awaited"); }, 0);
  go.Raise();
  while (raising < 2) std::this_thread::sleep_for(1ms);
  jobs.CommitUntil([&awaited] { return awaited.IsRaised(); });
  EXPECT_TRUE(awaited.IsRaised());
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(committed.front(), "oldest");
  jobs.Settle();
  EXPECT_EQ(committed, (std::vector<std::string>{"oldest", "first", "second", "awaited"}));
}

// A commit that waits for every job in flight (a full disk: it takes back
// what later books staged) while a later job waits to take more: nothing is
// committed meanwhile, so the raise goes through instead of waiting for ever.
TEST(OrderedJobs, WaitingForTheJobsInFlightLetsWaitingRaisesThrough) {
  Watchdog watchdog("waiting for the jobs in flight");
  OrderedJobs jobs({2, 8, 100});
  std::vector<std::string> committed;
  Flag go;
  std::atomic<bool> raising{false};
  bool laterDone = false;
  jobs.Submit([&](int) { ASSERT_TRUE(go.WaitFor()); },
              [&] {
                committed.push_back("first");
                // The last job waits to raise past the bound by now, behind
                // the second, which holds its weight until it is committed.
                while (!raising) std::this_thread::sleep_for(1ms);
                jobs.WaitForJobsInFlight();
                laterDone = true;
              },
              0);
  jobs.Submit([&](int) { ASSERT_TRUE(go.WaitFor()); }, [&committed] { committed.push_back("second"); }, 60);
  jobs.Submit(
      [&](int worker) {
        ASSERT_TRUE(go.WaitFor());
        raising = true;
        jobs.WeightOfJobAt(worker).RaiseTo(50);  // with the second's 60, past 100
      },
      [&committed] { committed.push_back("last"); }, 0);
  go.Raise();
  jobs.Settle();
  EXPECT_TRUE(laterDone);
  EXPECT_EQ(committed, (std::vector<std::string>{"first", "second", "last"}));
}

// A run that stops (the pool goes) while a job waits to take more: the job is
// given up without going on, and the pool's end does not wait for room that
// will never come.
TEST(OrderedJobs, StoppingGivesUpAJobWaitingToRaise) {
  Watchdog watchdog("stopping");
  Flag waiting;
  std::atomic<bool> wentOn{false};
  std::atomic<bool> committed{false};
  {
    OrderedJobs jobs({2, 8, 100});
    // Done once the next job waits, and never committed.
    jobs.Submit([&waiting](int) { ASSERT_TRUE(waiting.WaitFor()); }, [] {}, 90);
    jobs.Submit(
        [&](int worker) {
          waiting.Raise();
          jobs.WeightOfJobAt(worker).RaiseTo(50);
          wentOn = true;
        },
        [&committed] { committed = true; }, 0);
    ASSERT_TRUE(waiting.WaitFor());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(wentOn);
  EXPECT_FALSE(committed);
}

// The signals a thread holds back, from what the system shows of it.
unsigned long long BlockedSignals(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// A stopping signal sent the moment the workers exist must reach the thread
// that waits for it, not a worker that has not yet begun: every worker is
// born with the run's signals blocked, and the starting thread keeps its own
// mask.
TEST(OrderedJobs, WorkersAreBornWithTheRunsSignalsBlocked) {
  const std::string self = std::to_string(::gettid());
  const unsigned long long before = BlockedSignals("/proc/thread-self");
  // Looked at the moment the pool exists, a few times over: a worker that
  // blocked them only once running would be caught before it began.
  for (int round = 0; round < 20; ++round) {
    OrderedJobs jobs({16, 48});
    int workers = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == self) continue;
      const unsigned long long blocked = BlockedSignals(task.path());
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) {
        ASSERT_TRUE(blocked & (1ULL << (signal - 1))) << "round " << round << ", " << strsignal(signal);
      }
      ++workers;
    }
    EXPECT_GE(workers, 16);  // a sanitizer may run a thread of its own
  }
  EXPECT_EQ(BlockedSignals("/proc/thread-self"), before);
}

}  // namespace
}  // namespace inkweave
