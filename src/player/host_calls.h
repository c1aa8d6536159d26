// Whether the calling thread is inside one of the host's handlers. The
// engine answers some calls differently there: a stop of a player cannot
// wait for that player (the handler may run on its loop, or on libvlc's
// video thread, which the stop waits for), and the engine cannot be
// destroyed under the handler that calls it.
#ifndef QORA_PLAYER_HOST_CALLS_H
#define QORA_PLAYER_HOST_CALLS_H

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

}  // namespace qora

#endif  // QORA_PLAYER_HOST_CALLS_H
