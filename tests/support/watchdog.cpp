/*
 * Runs a background thread that wakes about every 200 ms and ends the process once a slot's call
 * has been open too long. Enter and Leave record a slot's call and its start time under one mutex,
 * which the thread also holds while it looks, so the two always belong together. The destructor
 * raises a flag under that mutex, wakes the thread and joins it.
 */
#include "support/watchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qora_test {
namespace {

// A hang is usually inside libvlc: every thread's stack shows where.
void PrintAllStacks() {
  // The redirections apply left to right: the backtraces go to the test's stderr, then gdb's own
  // error output is dropped.
  const std::string command = "command -v gdb >/dev/null && gdb -q -batch -p " +
                              std::to_string(getpid()) +
                              " -ex 'thread apply all bt' 1>&2 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "watchdog: no stacks (gdb missing or failed)\n");
}

}  // namespace

Watchdog::Watchdog(size_t slots, std::chrono::milliseconds stuck_after, std::string context)
    : stuck_after_(stuck_after), context_(std::move(context)), calls_(slots),
      since_(slots, Clock::now()) {
  thread_ = std::thread([this] { Watch(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::Enter(size_t slot, std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_[slot] = std::move(call);
  since_[slot] = Clock::now();
}

void Watchdog::Leave(size_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_[slot].clear();
}

void Watchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; })) {
    const Clock::time_point now = Clock::now();
    bool stuck = false;
    // An empty slot is skipped because its start time is left over. With a bound of 5000 ms, a
    // call entered at 0 is caught by the first check at 5000 or later.
    for (size_t slot = 0; slot < calls_.size(); ++slot)
      stuck = stuck || (!calls_[slot].empty() && now - since_[slot] >= stuck_after_);
    if (!stuck) continue;
    // Every call still open: the one that hangs may be inside another (a
    // handler inside the engine call that made it fire).
    std::fprintf(stderr, "watchdog: %s: a call has not returned after %lld s: deadlock\n",
                 context_.c_str(),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::seconds>(stuck_after_).count()));
    for (size_t slot = 0; slot < calls_.size(); ++slot)
      if (!calls_[slot].empty())
        std::fprintf(stderr, "watchdog:   in \"%s\" for %lld s\n", calls_[slot].c_str(),
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(now - since_[slot])
                             .count()));
    std::fflush(nullptr);
    PrintAllStacks();
    // Runs no destructors or exit handlers, which could wait for the very call that hangs.
    std::_Exit(EXIT_FAILURE);
  }
}

}  // namespace qora_test
