// Whether the calling thread is inside one of the host's handlers. The
// engine answers some calls differently there: a stop of a player cannot
// wait for that player (the handler may run on its loop, or on libvlc's
// video thread, which the stop waits for), and the engine cannot be
// destroyed under the handler that calls it.
//
// One player's handlers never nest on a thread. A handler may call the
// engine, and a call that waits for another player lets this player's loop
// run its own queued work meanwhile (so that two players calling each other
// never deadlock); what that work has to tell the host waits until the
// handler under way has returned, and is then told in order.
#ifndef QORA_PLAYER_HOST_CALLS_H
#define QORA_PLAYER_HOST_CALLS_H

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qora {

// Marks the calling thread as inside a host handler for its lifetime; may
// nest.
class HostCallScope {
 public:
  HostCallScope();
  ~HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  static bool Inside();
};

// A call of one of the host's handlers, owning what it passes.
using HostCall = std::function<void()>;

// Makes the call inside a HostCallScope, unless a handler of the same
// player (any address naming it) is under way on this thread: then the call
// is made right after that handler and the calls held before it return.
void CallHostInOrder(const void* player, HostCall call);

// What every call of one player into the host's handlers passes through.
// Once closed, no handler of that player is called any more: a player whose
// stop goes on after the host's mediaStop or destroyQORAEngine has returned
// (libvlc still waiting for its source) must not reach a handler the host
// may have deleted since. Any thread.
class HostGate {
 public:
  HostGate() = default;
  HostGate(const HostGate&) = delete;
  HostGate& operator=(const HostGate&) = delete;

  // True when the call may go ahead; the caller then Leaves once it has
  // returned. False once closed.
  bool Enter();
  void Leave();
  // Closes the gate and waits until the handlers under way have returned
  // (every engine call they make returns within about a second). Never
  // called from inside a handler: it could be waiting for itself.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool closed_ = false;  // REQUIRES: mutex_ held
  int inside_ = 0;       // REQUIRES: mutex_ held
};

}  // namespace qora

#endif  // QORA_PLAYER_HOST_CALLS_H
