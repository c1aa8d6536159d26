// PlayerLoop: the one thread that owns a player's state. Other threads never
// touch that state; they hand the loop work, either synchronously (Run: the
// caller waits for the result) or queued (Post), and a delay becomes a
// deadline of the loop (PostAfter) instead of a sleeping thread.
//
// Order: tasks become ready when they are posted, deadline tasks when their
// deadline passes; the loop runs them one at a time in the order they became
// ready (ties in posting order). A due deadline task therefore waits only for
// what was posted before its deadline, and a flood of posts cannot hold it
// back, nor can a pile of due deadlines hold back a post.
//
// A posted or deadline task that throws is logged (critical, with the
// loop's name) and the loop goes on with the next one; Run hands its task's
// exception to the caller instead.
//
// Every member may be called from any thread, the loop's own included,
// unless said otherwise. No lock of the loop is held while a task runs or is
// destroyed, so a task may call back into its loop.
#ifndef QORA_PLAYER_PLAYER_LOOP_H
#define QORA_PLAYER_PLAYER_LOOP_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qora {

class PlayerLoop {
 public:
  using Task = std::function<void()>;
  // Names a deadline task for Cancel; 0 is never a task's.
  using TimerId = uint64_t;
  static constexpr TimerId kNoTimer = 0;

  // Starts the loop's thread, named `name` where the system names threads
  // (at most 15 bytes are kept on Linux).
  explicit PlayerLoop(const char* name);
  // Shutdown. On the loop's own thread (a task that ends the loop's owner)
  // the thread is detached instead of joined: it returns from that task,
  // finds nothing left and ends, touching nothing of this object.
  ~PlayerLoop();
  PlayerLoop(const PlayerLoop&) = delete;
  PlayerLoop& operator=(const PlayerLoop&) = delete;

  // True on the loop's thread.
  bool IsCurrent() const;

  // Queues the task at the back. False once Shutdown has begun: the task is
  // not run and is destroyed before Post returns.
  bool Post(Task task);

  // Runs the task on the loop and returns when it has run; an exception it
  // throws comes out of Run on the caller's thread. On the loop's thread the
  // task runs at once, inline (a task may call whatever uses Run). True
  // when the task ran. False, at once and without running it, when called
  // off the loop once Shutdown has begun; a Run accepted before that always
  // completes, since Shutdown runs every queued task.
  // The caller must not hold anything a queued task waits for. Called on
  // another loop's thread, that loop runs its own ready tasks while it
  // waits, so that two loops running tasks on each other never deadlock.
  bool Run(const Task& task);

  // On the loop's thread only: runs ready tasks (those posted, and deadline
  // tasks due) until `done` returns true or `timeout` has passed; `done` is
  // asked after each task and at least every millisecond, as it may depend
  // on other threads. True when `done` returned true. A wait of the loop's
  // own (for libvlc, for the host's video thread) goes through this, so the
  // loop keeps answering meanwhile.
  bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // On the loop's thread: true while the task running was taken by a wait
  // (ServeUntil, or Run from this loop's thread to another loop), inside a
  // task that has not finished.
  bool Serving() const;

  // Queues the task to become ready `delay` from now (a negative delay is
  // none). Returns its id for Cancel, or kNoTimer once Shutdown has begun
  // (not run, destroyed before PostAfter returns).
  TimerId PostAfter(std::chrono::milliseconds delay, Task task);

  // Removes a deadline task that has not started: true when it was removed,
  // and then it never runs; its captures are destroyed before Cancel
  // returns. False when it has started or finished, was cancelled or dropped
  // already, or the id is kNoTimer. Deadline tasks start only on the loop's
  // thread, one at a time, so a task that cancels another (even one due at
  // the same instant) always wins.
  bool Cancel(TimerId id);

  // Refuses new tasks, drops the deadline tasks not yet started (destroyed
  // unrun, before Shutdown returns), runs every task already queued, and
  // ends the thread. When it returns no task of this loop runs any more,
  // but the one that called it, on the loop's thread.
  // Off the loop it waits for the queue to drain and joins the thread. On
  // the loop's thread it cannot join itself: it runs the queued tasks
  // inline, within the calling task, and the thread ends once that task
  // returns; the destructor (or a later Shutdown off the loop) joins it.
  // Idempotent; concurrent calls all return only once the queue is drained
  // (off the loop, once the thread has ended).
  void Shutdown();

 private:
  struct State;
  // The loop's thread. It holds its own share of the state and touches
  // nothing else, so it may outlive this object (see the destructor).
  static void Body(std::shared_ptr<State> state);

  const std::shared_ptr<State> state_;
  // Joined by whichever Shutdown off the loop gets join_mutex_ first; the
  // others wait on that mutex until the join is done.
  std::mutex join_mutex_;
  std::thread thread_;  // REQUIRES: join_mutex_ held, after construction
};

}  // namespace qora

namespace qora {
// Prints where a member that only the loop may run was called off it, and
// aborts.
[[noreturn]] void LoopAssertionFailed(const char* file, int line, const char* function);
}  // namespace qora

// Opens a member that only the player's loop may run: aborts, naming the
// file, line and function, when called on another thread. Active where
// NDEBUG is not defined and in the sanitizer builds (QORA_CHECK_LOOP);
// compiled out elsewhere, argument unevaluated.
#if !defined(NDEBUG) || defined(QORA_CHECK_LOOP)
#define QORA_ASSERT_ON_LOOP(loop) \
  ((loop).IsCurrent() ? static_cast<void>(0) : ::qora::LoopAssertionFailed(__FILE__, __LINE__, __func__))
#else
#define QORA_ASSERT_ON_LOOP(loop) static_cast<void>(0)
#endif

#endif  // QORA_PLAYER_PLAYER_LOOP_H
