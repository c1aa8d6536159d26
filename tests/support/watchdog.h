// Ends the test process, naming the call, when an engine call has not
// returned within a bound: a deadlock then fails the one test (every case
// runs in a process of its own) instead of holding the run until ctest's
// timeout, and says which call hung where a timeout would say nothing.
#ifndef QORA_TESTS_SUPPORT_WATCHDOG_H
#define QORA_TESTS_SUPPORT_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qora_test {

class Watchdog {
 public:
  // `slots` callers that enter calls independently (a host thread, a
  // handler); `context` goes into the message (the case, the seed). A call
  // still inside after `stuck_after` prints the message and every thread's
  // stack (from gdb where the machine has it) and ends the process with
  // exit status 1.
  Watchdog(size_t slots, std::chrono::milliseconds stuck_after, std::string context);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // `slot` is now inside `call`, from now on; replaces what it was in.
  void Enter(size_t slot, std::string call);
  // `slot` is inside nothing.
  void Leave(size_t slot);

  // Enter for a scope.
  class Scope {
   public:
    Scope(Watchdog& watchdog, size_t slot, std::string call)
        : watchdog_(watchdog), slot_(slot) {
      watchdog_.Enter(slot_, std::move(call));
    }
    ~Scope() { watchdog_.Leave(slot_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Watchdog& watchdog_;
    const size_t slot_;
  };

 private:
  using Clock = std::chrono::steady_clock;

  void Watch();

  const std::chrono::milliseconds stuck_after_;
  const std::string context_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;                     // REQUIRES: mutex_ held
  std::vector<std::string> calls_;        // empty: not in a call; REQUIRES: mutex_ held
  std::vector<Clock::time_point> since_;  // REQUIRES: mutex_ held
  std::thread thread_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_WATCHDOG_H
