#include "player/player_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <unordered_map>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

#include <QString>

#include "logging/log.h"

namespace qora {

namespace {

using Clock = std::chrono::steady_clock;

// The loop whose thread this is; null on every other thread.
thread_local void* current_loop = nullptr;

void NameThisThread(const std::string& name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
  static_cast<void>(name);
#endif
}

// A task that throws is a fault of the player's, but ending the process for
// it would take the host down with the player: log it and go on.
void RunGuarded(const std::string& loop_name, const PlayerLoop::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    QORA_LOG_CRITICAL().noquote()
        << QStringLiteral("qora::PlayerLoop %1: a task threw \"%2\"; the loop goes on")
               .arg(QString::fromStdString(loop_name), QString::fromUtf8(e.what()));
  } catch (...) {
    QORA_LOG_CRITICAL().noquote()
        << QStringLiteral("qora::PlayerLoop %1: a task threw something other than "
                          "an exception; the loop goes on")
               .arg(QString::fromStdString(loop_name));
  }
}

}  // namespace

struct PlayerLoop::State {
  explicit State(const char* loop_name) : name(loop_name ? loop_name : "") {}

  // Orders ready tasks: when they became ready, then the order they were
  // handed over in.
  using ReadyKey = std::pair<Clock::time_point, uint64_t>;
  struct Posted {
    ReadyKey ready;
    Task task;
  };

  const std::string name;
  // Waits under way on the loop's thread that run tasks; loop's thread only.
  int serving = 0;
  std::mutex mutex;
  std::condition_variable wake;  // the loop's thread waits on it, nobody else
  bool closing = false;          // REQUIRES: mutex held; false -> true once
  uint64_t next_sequence = 1;    // REQUIRES: mutex held; also the timers' ids
  // Ready keys grow from front to back: each is taken under the mutex.
  std::deque<Posted> queue;  // REQUIRES: mutex held
  // Deadline tasks by (deadline, id); empty once closing.
  std::map<ReadyKey, Task> timers;                       // REQUIRES: mutex held
  std::unordered_map<TimerId, Clock::time_point> deadline_of;  // REQUIRES: mutex held

  // Takes the task that became ready first, if any is ready by `now`.
  bool TakeReady(Clock::time_point now, Task* task) {
    const bool timer_due = !timers.empty() && timers.begin()->first.first <= now;
    if (!queue.empty() && (!timer_due || queue.front().ready < timers.begin()->first)) {
      *task = std::move(queue.front().task);
      queue.pop_front();
      return true;
    }
    if (!timer_due) return false;
    const auto first = timers.begin();
    *task = std::move(first->second);
    deadline_of.erase(first->first.second);
    timers.erase(first);
    return true;
  }

  // Runs the task that is ready first, or waits for one at most until
  // `until`. True when a task ran.
  bool RunReadyOrWait(Clock::time_point until) {
    struct Serving {
      int& depth;
      explicit Serving(int& d) : depth(d) { ++depth; }
      ~Serving() { --depth; }
    } serving_scope(serving);
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (!TakeReady(Clock::now(), &task)) {
        Clock::time_point wake_at = until;
        if (!timers.empty()) wake_at = std::min(wake_at, timers.begin()->first.first);
        wake.wait_until(lock, wake_at);
        if (!TakeReady(Clock::now(), &task)) return false;
      }
    }
    RunGuarded(name, task);
    return true;
  }

  // Waits for the next ready task and runs it. False, without waiting, once
  // closing with nothing queued: the loop is over. Closing leaves no timers,
  // so then it never waits, which lets Shutdown drain the queue with it on
  // the loop's thread.
  bool RunNext() {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!TakeReady(Clock::now(), &task)) {
        if (closing) return false;
        if (timers.empty()) {
          wake.wait(lock);
        } else {
          // A copy: the timer may go (Cancel, Shutdown) while this waits.
          const Clock::time_point next = timers.begin()->first.first;
          wake.wait_until(lock, next);
        }
      }
    }
    RunGuarded(name, task);
    return true;  // the task is destroyed here, without the lock
  }
};

PlayerLoop::PlayerLoop(const char* name)
    : state_(std::make_shared<State>(name)), thread_(Body, state_) {}

PlayerLoop::~PlayerLoop() {
  Shutdown();
  std::lock_guard<std::mutex> lock(join_mutex_);
  // Still joinable only on the loop's own thread.
  if (thread_.joinable()) thread_.detach();
}

void PlayerLoop::Body(std::shared_ptr<State> state) {
  current_loop = state.get();
  NameThisThread(state->name);
  while (state->RunNext()) {
  }
}

bool PlayerLoop::IsCurrent() const { return current_loop == state_.get(); }

bool PlayerLoop::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closing) return false;
    state_->queue.push_back(
        State::Posted{{Clock::now(), state_->next_sequence++}, std::move(task)});
  }
  state_->wake.notify_one();
  return true;
}

bool PlayerLoop::Run(const Task& task) {
  if (IsCurrent()) {
    task();
    return true;
  }
  // Shared with the posted task, which may still be signalling when the
  // waiter wakes and returns.
  struct Completion {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;             // REQUIRES: mutex held
    std::exception_ptr exception;  // REQUIRES: mutex held
  };
  const auto completion = std::make_shared<Completion>();
  // The caller's own loop, if it is one.
  auto* const caller = static_cast<State*>(current_loop);
  const bool accepted = Post([&task, completion] {
    std::exception_ptr exception;
    try {
      task();
    } catch (...) {
      exception = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(completion->mutex);
    completion->exception = exception;
    completion->done = true;
    completion->done_changed.notify_all();
  });
  if (!accepted) return false;
  if (caller != nullptr) {
    const auto finished = [&] {
      std::lock_guard<std::mutex> lock(completion->mutex);
      return completion->done;
    };
    while (!finished()) caller->RunReadyOrWait(Clock::now() + std::chrono::milliseconds(1));
  }
  std::unique_lock<std::mutex> lock(completion->mutex);
  completion->done_changed.wait(lock, [&] { return completion->done; });
  if (completion->exception) std::rethrow_exception(completion->exception);
  return true;
}

void LoopAssertionFailed(const char* file, int line, const char* function) {
  std::fprintf(stderr, "%s:%d: %s: runs on the player's loop only\n", file, line, function);
  std::abort();
}

bool PlayerLoop::Serving() const { return IsCurrent() && state_->serving > 0; }

bool PlayerLoop::ServeUntil(const std::function<bool()>& done,
                            std::chrono::milliseconds timeout) {
  if (!IsCurrent()) LoopAssertionFailed(__FILE__, __LINE__, __func__);
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    state_->RunReadyOrWait(std::min(deadline, now + std::chrono::milliseconds(1)));
  }
  return true;
}

PlayerLoop::TimerId PlayerLoop::PostAfter(std::chrono::milliseconds delay, Task task) {
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closing) return kNoTimer;
    id = state_->next_sequence++;
    const Clock::time_point deadline =
        Clock::now() + std::max(delay, std::chrono::milliseconds::zero());
    state_->timers.emplace(State::ReadyKey{deadline, id}, std::move(task));
    state_->deadline_of.emplace(id, deadline);
  }
  state_->wake.notify_one();
  return id;
}

bool PlayerLoop::Cancel(TimerId id) {
  Task removed;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto deadline = state_->deadline_of.find(id);
  if (deadline == state_->deadline_of.end()) return false;
  const auto timer = state_->timers.find(State::ReadyKey{deadline->second, id});
  removed = std::move(timer->second);
  state_->timers.erase(timer);
  state_->deadline_of.erase(deadline);
  return true;
}

void PlayerLoop::Shutdown() {
  std::map<State::ReadyKey, Task> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closing = true;
    dropped.swap(state_->timers);
    state_->deadline_of.clear();
  }
  state_->wake.notify_one();
  dropped.clear();
  if (IsCurrent()) {
    while (state_->RunNext()) {
    }
    return;
  }
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace qora
