// The player's loop on its own: order of posted and deadline tasks,
// synchronous runs from other threads and from the loop itself,
// cancellation, shutdown from outside and from inside a task, and many
// threads at once. Results written by tasks are read after Run or Shutdown
// without a lock of the test's own, so the ThreadSanitizer build also checks
// that those calls order the task's writes before their return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "player/player_loop.h"
#include "support/log_capture.h"

using namespace qora;
using namespace std::chrono_literals;

namespace {

// Bounds every wait of these tests; none is expected to take long.
constexpr auto kBound = 10s;

// A door that tasks or threads wait at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Keeps the loop busy until the returned gate opens, so that what the test
// posts meanwhile is all waiting when the loop looks next.
std::shared_ptr<Gate> HoldLoop(PlayerLoop& loop) {
  auto gate = std::make_shared<Gate>();
  auto entered = std::make_shared<Gate>();
  EXPECT_TRUE(loop.Post([gate, entered] {
    entered->Open();
    gate->Wait();
  }));
  EXPECT_TRUE(entered->Wait());
  return gate;
}

// Shutdown off the loop, bounded: false when it did not return in time.
bool ShutdownWithin(PlayerLoop& loop) {
  auto done = std::async(std::launch::async, [&loop] { loop.Shutdown(); });
  return done.wait_for(kBound) == std::future_status::ready;
}

// ---------------------------------------------------------------------------
// Posted tasks

struct FifoCase {
  const char* name;
  int threads;
  int tasks_per_thread;
};

class PlayerLoopFifo : public ::testing::TestWithParam<FifoCase> {};

// Each posting thread's tasks run in the order it posted them, all of them,
// on the loop's thread.
TEST_P(PlayerLoopFifo, EachPosterSeesItsOwnOrder) {
  const FifoCase& c = GetParam();
  PlayerLoop loop("loop-test");
  std::vector<std::vector<int>> ran(c.threads);
  std::atomic<int> off_loop{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < c.threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < c.tasks_per_thread; ++i) {
        EXPECT_TRUE(loop.Post([&, t, i] {
          if (!loop.IsCurrent()) ++off_loop;
          ran[t].push_back(i);
        }));
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(loop.Run([] {}));

  EXPECT_EQ(off_loop.load(), 0);
  std::vector<int> expected(c.tasks_per_thread);
  for (int i = 0; i < c.tasks_per_thread; ++i) expected[i] = i;
  for (int t = 0; t < c.threads; ++t) EXPECT_EQ(ran[t], expected) << "poster " << t;
}

INSTANTIATE_TEST_SUITE_P(Posters, PlayerLoopFifo,
                         ::testing::Values(FifoCase{"one", 1, 2000}, FifoCase{"four", 4, 500},
                                           FifoCase{"twelve", 12, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// A post that returned before another began runs first, whichever thread
// made them.
TEST(PlayerLoopPosts, PostsOfDifferentThreadsRunInTheOrderTheyWereMade) {
  PlayerLoop loop("loop-test");
  std::shared_ptr<Gate> hold = HoldLoop(loop);
  std::vector<int> ran;
  for (int i = 0; i < 20; ++i) {
    std::thread([&, i] { EXPECT_TRUE(loop.Post([&, i] { ran.push_back(i); })); }).join();
  }
  hold->Open();
  ASSERT_TRUE(loop.Run([] {}));
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(ran, expected);
}

TEST(PlayerLoopThread, IsCurrentOnlyOnItsOwnThread) {
  PlayerLoop loop("loop-test");
  PlayerLoop other("other-loop");
  EXPECT_FALSE(loop.IsCurrent());
  bool on_loop = false, on_other = true, other_on_itself = false;
  ASSERT_TRUE(loop.Run([&] { on_loop = loop.IsCurrent(); }));
  ASSERT_TRUE(other.Run([&] {
    on_other = loop.IsCurrent();
    other_on_itself = other.IsCurrent();
  }));
  EXPECT_TRUE(on_loop);
  EXPECT_FALSE(on_other);
  EXPECT_TRUE(other_on_itself);
}

#if defined(__linux__)
TEST(PlayerLoopThread, ThreadCarriesTheLoopsName) {
  PlayerLoop loop("qora-player-name-too-long");
  char name[16] = {};
  ASSERT_TRUE(loop.Run([&] { pthread_getname_np(pthread_self(), name, sizeof name); }));
  EXPECT_STREQ(name, "qora-player-nam");
}
#endif

// ---------------------------------------------------------------------------
// Synchronous runs

// The caller gets the task's effect: Run returns only after the task, even
// one that takes a while.
TEST(PlayerLoopRun, FromAnotherThreadWaitsForTheTask) {
  PlayerLoop loop("loop-test");
  std::thread::id caller = std::this_thread::get_id(), runner;
  int value = 0;
  ASSERT_TRUE(loop.Run([&] {
    std::this_thread::sleep_for(50ms);
    runner = std::this_thread::get_id();
    value = 42;
  }));
  EXPECT_EQ(value, 42);
  EXPECT_NE(runner, caller);
}

// On the loop Run runs at once, inside the task that calls it, also two
// levels deep and inside a Run from another thread.
TEST(PlayerLoopRun, OnTheLoopRunsInline) {
  PlayerLoop loop("loop-test");
  std::vector<std::string> steps;
  ASSERT_TRUE(loop.Run([&] {
    steps.push_back("outer begins");
    EXPECT_TRUE(loop.Run([&] {
      steps.push_back("inner begins");
      EXPECT_TRUE(loop.Run([&] { steps.push_back("innermost"); }));
      steps.push_back("inner ends");
    }));
    steps.push_back("outer ends");
  }));
  EXPECT_EQ(steps, (std::vector<std::string>{"outer begins", "inner begins", "innermost",
                                             "inner ends", "outer ends"}));
}

TEST(PlayerLoopRun, HandsTheTasksExceptionToItsCaller) {
  PlayerLoop loop("loop-test");
  EXPECT_THROW(loop.Run([] { throw std::runtime_error("from the loop"); }), std::runtime_error);
  bool inner_caught = false;
  ASSERT_TRUE(loop.Run([&] {
    try {
      loop.Run([] { throw 7; });
    } catch (int) {
      inner_caught = true;
    }
  }));
  EXPECT_TRUE(inner_caught);
  bool still_runs = false;
  EXPECT_TRUE(loop.Run([&] { still_runs = true; }));
  EXPECT_TRUE(still_runs);
}

// A posted task that throws is logged, and the loop goes on with the next.
TEST(PlayerLoopPosts, ThrowingTasksAreLoggedAndTheLoopGoesOn) {
  qora_test::LogCapture log;
  PlayerLoop loop("loop-test");
  std::vector<int> ran;
  EXPECT_TRUE(loop.Post([] { throw std::runtime_error("broken task"); }));
  EXPECT_TRUE(loop.Post([&] { ran.push_back(1); }));
  EXPECT_TRUE(loop.Post([] { throw 7; }));
  EXPECT_NE(loop.PostAfter(0ms, [] { throw std::logic_error("broken timer"); }),
            PlayerLoop::kNoTimer);
  ASSERT_TRUE(loop.Post([&] { ran.push_back(2); }));
  std::promise<void> timer_done;
  ASSERT_NE(loop.PostAfter(1ms, [&] { timer_done.set_value(); }), PlayerLoop::kNoTimer);
  ASSERT_EQ(timer_done.get_future().wait_for(kBound), std::future_status::ready);
  loop.Shutdown();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  std::vector<std::string> critical;
  for (const qora_test::CapturedMessage& m : log.Messages()) {
    if (m.type == QtCriticalMsg) critical.push_back(m.text);
  }
  ASSERT_EQ(critical.size(), 3u);
  EXPECT_NE(critical[0].find("loop-test"), std::string::npos) << critical[0];
  EXPECT_NE(critical[0].find("broken task"), std::string::npos) << critical[0];
  EXPECT_NE(critical[1].find("something other than an exception"), std::string::npos)
      << critical[1];
  EXPECT_NE(critical[2].find("broken timer"), std::string::npos) << critical[2];
}

// ---------------------------------------------------------------------------
// Deadline tasks

struct DeadlineCase {
  const char* name;
  std::vector<int> delays_ms;  // posted in this order, task i records i
  std::vector<int> order;      // the order they must run in
};

class PlayerLoopDeadlineOrder : public ::testing::TestWithParam<DeadlineCase> {};

// Deadline tasks run by deadline, equal deadlines in posting order. The
// delays lie 50 ms apart, far more than posting them takes.
TEST_P(PlayerLoopDeadlineOrder, RunByDeadline) {
  const DeadlineCase& c = GetParam();
  PlayerLoop loop("loop-test");
  std::vector<int> ran;
  std::promise<void> last;
  for (size_t i = 0; i < c.delays_ms.size(); ++i) {
    ASSERT_NE(loop.PostAfter(std::chrono::milliseconds(c.delays_ms[i]),
                             [&, i] {
                               ran.push_back(static_cast<int>(i));
                               if (ran.size() == c.delays_ms.size()) last.set_value();
                             }),
              PlayerLoop::kNoTimer);
  }
  ASSERT_EQ(last.get_future().wait_for(kBound), std::future_status::ready);
  ASSERT_TRUE(loop.Run([] {}));
  EXPECT_EQ(ran, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, PlayerLoopDeadlineOrder,
    ::testing::Values(DeadlineCase{"reversed", {150, 100, 50, 0}, {3, 2, 1, 0}},
                      DeadlineCase{"mixed_with_ties", {100, 0, 100, 50, 0}, {1, 4, 3, 0, 2}},
                      DeadlineCase{"negative_is_none", {50, -20, 0}, {1, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A due deadline task takes its turn among posted tasks by the time it fell
// due: after what was posted before, before what was posted after.
TEST(PlayerLoopDeadlines, DueDeadlineTaskTakesItsTurnAmongPosts) {
  PlayerLoop loop("loop-test");
  std::shared_ptr<Gate> hold = HoldLoop(loop);
  std::vector<std::string> ran;
  ASSERT_TRUE(loop.Post([&] { ran.push_back("posted before"); }));
  ASSERT_NE(loop.PostAfter(0ms, [&] { ran.push_back("deadline"); }), PlayerLoop::kNoTimer);
  ASSERT_TRUE(loop.Post([&] { ran.push_back("posted after"); }));
  hold->Open();
  ASSERT_TRUE(loop.Run([] {}));
  EXPECT_EQ(ran, (std::vector<std::string>{"posted before", "deadline", "posted after"}));
}

struct FloodCase {
  const char* name;
  bool flood_by_deadlines;  // the flood repeats itself through PostAfter(0)
};

class PlayerLoopFlood : public ::testing::TestWithParam<FloodCase> {};

// A task that keeps handing the loop more work of one kind does not hold
// back work of the other kind.
TEST_P(PlayerLoopFlood, OtherKindStillRuns) {
  const bool by_deadlines = GetParam().flood_by_deadlines;
  PlayerLoop loop("loop-test");
  std::atomic<bool> stop{false};
  std::function<void()> flood = [&] {
    if (stop) return;
    if (by_deadlines) {
      loop.PostAfter(0ms, flood);
    } else {
      loop.Post(flood);
    }
  };
  ASSERT_TRUE(loop.Post(flood));
  std::promise<void> reached;
  const auto reach = [&] {
    stop = true;
    reached.set_value();
  };
  if (by_deadlines) {
    ASSERT_TRUE(loop.Post(reach));
  } else {
    ASSERT_NE(loop.PostAfter(20ms, reach), PlayerLoop::kNoTimer);
  }
  EXPECT_EQ(reached.get_future().wait_for(kBound), std::future_status::ready);
  stop = true;
  loop.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlayerLoopFlood,
                         ::testing::Values(FloodCase{"posts_against_a_deadline", false},
                                           FloodCase{"deadlines_against_a_post", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
  const char* name;
  bool from_a_task;  // cancelled by a task due at the same instant
};

class PlayerLoopCancel : public ::testing::TestWithParam<CancelCase> {};

// A cancelled task never runs, and what it holds is let go at once.
TEST_P(PlayerLoopCancel, CancelledTaskNeverRuns) {
  PlayerLoop loop("loop-test");
  std::shared_ptr<Gate> hold = HoldLoop(loop);
  auto held = std::make_shared<int>(0);
  std::atomic<bool> cancelled_ran{false};
  PlayerLoop::TimerId victim = PlayerLoop::kNoTimer;
  bool cancel_result = false;
  if (GetParam().from_a_task) {
    // Both are due when the loop comes back: the first must stop the second.
    ASSERT_NE(loop.PostAfter(0ms, [&] { cancel_result = loop.Cancel(victim); }),
              PlayerLoop::kNoTimer);
    victim = loop.PostAfter(0ms, [&, held] { cancelled_ran = true; });
    ASSERT_NE(victim, PlayerLoop::kNoTimer);
    hold->Open();
    ASSERT_TRUE(loop.Run([] {}));
  } else {
    victim = loop.PostAfter(30ms, [&, held] { cancelled_ran = true; });
    ASSERT_NE(victim, PlayerLoop::kNoTimer);
    cancel_result = loop.Cancel(victim);
    EXPECT_EQ(held.use_count(), 1);
    hold->Open();
  }
  EXPECT_TRUE(cancel_result);
  EXPECT_FALSE(loop.Cancel(victim)) << "a second cancel";

  // A later deadline runs; the cancelled one has not, and never will.
  std::promise<void> later;
  ASSERT_NE(loop.PostAfter(60ms, [&] { later.set_value(); }), PlayerLoop::kNoTimer);
  ASSERT_EQ(later.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(cancelled_ran);
  EXPECT_EQ(held.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Callers, PlayerLoopCancel,
                         ::testing::Values(CancelCase{"from_another_thread", false},
                                           CancelCase{"from_a_task", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerLoopDeadlines, CancelAfterTheTaskRanOrForNoTaskIsRefused) {
  PlayerLoop loop("loop-test");
  std::promise<void> ran;
  const PlayerLoop::TimerId id = loop.PostAfter(0ms, [&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  ASSERT_TRUE(loop.Run([] {}));
  EXPECT_FALSE(loop.Cancel(id));
  EXPECT_FALSE(loop.Cancel(PlayerLoop::kNoTimer));
  EXPECT_FALSE(loop.Cancel(id + 1000));
}

// ---------------------------------------------------------------------------
// Shutdown

// Everything posted before the shutdown runs, in order; pending deadline
// tasks are dropped and let go; nothing is taken afterwards, and a Run then
// answers at once.
TEST(PlayerLoopShutdown, RunsWhatWasQueuedAndRefusesTheRest) {
  PlayerLoop loop("loop-test");
  std::shared_ptr<Gate> hold = HoldLoop(loop);
  std::vector<int> ran;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(loop.Post([&, i] { ran.push_back(i); }));
  auto held = std::make_shared<int>(0);
  std::atomic<bool> dropped_ran{false};
  const PlayerLoop::TimerId dropped = loop.PostAfter(0ms, [&, held] { dropped_ran = true; });
  ASSERT_NE(dropped, PlayerLoop::kNoTimer);

  // The shutdown waits for the held loop; posts made meanwhile are refused.
  auto shutdown = std::async(std::launch::async, [&] { loop.Shutdown(); });
  const auto refusing_by = std::chrono::steady_clock::now() + kBound;
  int accepted_meanwhile = 0;
  while (loop.Post([&] { ran.push_back(1000); })) {
    ++accepted_meanwhile;
    ASSERT_LT(std::chrono::steady_clock::now(), refusing_by) << "posts are still taken";
    std::this_thread::yield();
  }
  EXPECT_EQ(loop.PostAfter(0ms, [&] { ran.push_back(2000); }), PlayerLoop::kNoTimer);
  hold->Open();
  ASSERT_EQ(shutdown.wait_for(kBound), std::future_status::ready);

  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  expected.insert(expected.end(), accepted_meanwhile, 1000);
  EXPECT_EQ(ran, expected);
  EXPECT_FALSE(dropped_ran);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(loop.Cancel(dropped));

  bool ran_after = false;
  auto run_after = std::async(std::launch::async, [&] { return loop.Run([&] { ran_after = true; }); });
  ASSERT_EQ(run_after.wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(run_after.get());
  EXPECT_FALSE(ran_after);
  EXPECT_FALSE(loop.Post([&] { ran_after = true; }));
  EXPECT_TRUE(ShutdownWithin(loop)) << "a second shutdown";
}

// The loop idles until its next deadline; shutdown and cancellation drop
// that deadline task under it (the sanitizer build sees a wait that kept a
// reference into the timers).
TEST(PlayerLoopShutdown, WhileTheLoopWaitsForADeadline) {
  for (const bool cancel_first : {false, true}) {
    SCOPED_TRACE(cancel_first ? "cancelled, then shut down" : "shut down");
    PlayerLoop loop("loop-test");
    bool ran = false;
    const PlayerLoop::TimerId timer = loop.PostAfter(std::chrono::hours(1), [&] { ran = true; });
    // Posted and run: the loop has been through its queue and waits.
    ASSERT_TRUE(loop.Run([] {}));
    if (cancel_first) {
      EXPECT_TRUE(loop.Cancel(timer));
      ASSERT_TRUE(loop.Run([] {}));
    }
    EXPECT_TRUE(ShutdownWithin(loop));
    EXPECT_FALSE(ran);
  }
}

// A task that shuts its own loop down gets Shutdown back once the queue has
// drained, with the loop's thread still its own; the thread then ends.
TEST(PlayerLoopShutdown, FromInsideATaskReturnsAndTheLoopEnds) {
  PlayerLoop loop("loop-test");
  std::shared_ptr<Gate> hold = HoldLoop(loop);
  std::vector<std::string> steps;
  ASSERT_TRUE(loop.Post([&] {
    steps.push_back("shutdown called");
    loop.Shutdown();
    steps.push_back(loop.IsCurrent() ? "shutdown returned on the loop" : "off the loop");
    EXPECT_FALSE(loop.Post([&] { steps.push_back("posted after"); }));
    EXPECT_TRUE(loop.Run([&] { steps.push_back("run inline after"); }));
    loop.Shutdown();
  }));
  ASSERT_TRUE(loop.Post([&] { steps.push_back("queued 1"); }));
  ASSERT_TRUE(loop.Post([&] { steps.push_back("queued 2"); }));
  ASSERT_NE(loop.PostAfter(0ms, [&] { steps.push_back("deadline"); }), PlayerLoop::kNoTimer);
  hold->Open();

  ASSERT_TRUE(ShutdownWithin(loop)) << "the loop's thread did not end";
  EXPECT_EQ(steps, (std::vector<std::string>{"shutdown called", "queued 1", "queued 2",
                                             "shutdown returned on the loop",
                                             "run inline after"}));
  EXPECT_FALSE(loop.Post([] {}));
  EXPECT_FALSE(loop.Run([] {}));
}

// The owner ended by one of its own tasks (a host's handler stopping its
// player): the loop is destroyed on its own thread, the queued tasks have
// run by then, and the thread finishes the task and ends on its own.
TEST(PlayerLoopShutdown, DestroyedFromInsideATask) {
  auto loop = std::make_unique<PlayerLoop>("loop-test");
  std::shared_ptr<Gate> hold = HoldLoop(*loop);
  std::vector<std::string> steps;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> task_alive = token;
  std::promise<void> task_done;
  ASSERT_TRUE(loop->Post([&, token] {
    loop.reset();
    steps.push_back("destroyed");
    task_done.set_value();
  }));
  token.reset();
  ASSERT_TRUE(loop->Post([&] { steps.push_back("queued"); }));
  hold->Open();

  auto done = task_done.get_future();
  ASSERT_EQ(done.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(steps, (std::vector<std::string>{"queued", "destroyed"}));
  // The thread lets go of the finished task before it ends.
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!task_alive.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(task_alive.expired());
}

// ---------------------------------------------------------------------------
// Many threads at once

// Posters, synchronous callers and deadline tasks with cancels from many
// threads, while one of them shuts the loop down: every accepted post and
// run has run once when the shutdown is over, no cancelled deadline task
// ever, and nothing blocks.
TEST(PlayerLoopThreads, ManyThreadsPostRunAndCancelThroughShutdown) {
  constexpr int kThreads = 12;
  constexpr int kRounds = 1500;
  PlayerLoop loop("loop-test");
  // Touched by tasks only, so by the loop's thread alone.
  int tasks_ran = 0, timers_ran = 0, own_cancels_failed = 0;
  std::atomic<int> tasks_accepted{0}, timers_accepted{0}, timers_cancelled{0};
  std::atomic<int> off_loop{0};
  std::atomic<bool> go{false};
  // Set before the Shutdown that drops the deadline tasks: a task's own
  // Cancel then finds its timer gone.
  std::atomic<bool> shutdown_begun{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        if (t == 0 && i == kRounds / 2) {
          shutdown_begun = true;
          loop.Shutdown();
        }
        switch (i % 4) {
          case 0:
            if (loop.Post([&] { ++tasks_ran; })) ++tasks_accepted;
            break;
          case 1:
            if (loop.Run([&] {
                  if (!loop.IsCurrent()) ++off_loop;
                  ++tasks_ran;
                  loop.Run([&] { ++tasks_ran; });
                })) {
              tasks_accepted += 2;
            }
            break;
          case 2: {
            const PlayerLoop::TimerId id = loop.PostAfter(0ms, [&] { ++timers_ran; });
            if (id != PlayerLoop::kNoTimer) {
              ++timers_accepted;
              if (loop.Cancel(id)) ++timers_cancelled;
            }
            break;
          }
          default:
            // On the loop a fresh deadline task cannot have started yet.
            if (loop.Post([&] {
                  ++tasks_ran;
                  const PlayerLoop::TimerId id = loop.PostAfter(1ms, [&] { ++timers_ran; });
                  if (id != PlayerLoop::kNoTimer && !loop.Cancel(id) && !shutdown_begun)
                    ++own_cancels_failed;
                })) {
              ++tasks_accepted;
            }
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(ShutdownWithin(loop));
  EXPECT_EQ(off_loop.load(), 0);
  EXPECT_EQ(tasks_ran, tasks_accepted.load());
  EXPECT_EQ(own_cancels_failed, 0);
  // The rest of the deadline tasks ran or were dropped by the shutdown.
  EXPECT_LE(timers_ran, timers_accepted - timers_cancelled);
}

// ---------------------------------------------------------------------------
// The assertion of the player's members

TEST(PlayerLoopAssertion, HoldsOnTheLoop) {
  PlayerLoop loop("loop-test");
  ASSERT_TRUE(loop.Run([&] { QORA_ASSERT_ON_LOOP(loop); }));
}

#if !defined(NDEBUG) || defined(QORA_CHECK_LOOP)
TEST(PlayerLoopAssertion, AbortsOffTheLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PlayerLoop loop("loop-test");
  EXPECT_DEATH(QORA_ASSERT_ON_LOOP(loop), "runs on the player's loop only");
}
#else
TEST(PlayerLoopAssertion, IsCompiledOut) {
  int evaluated = 0;
  PlayerLoop loop("loop-test");
  QORA_ASSERT_ON_LOOP((++evaluated, loop));
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
