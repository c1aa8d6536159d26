// The short-lived threads that act on a player later (the stop at the end of
// the last loop, the confirmation of a frame seek) hold a share of it, so it
// is never used after destruction. Without more, the last share could then
// fall to such a thread: the player would be destroyed on it, after
// destroyQORAEngine or mediaStop had returned, calling a host handler the
// host may already have deleted and racing the next player for the shared
// libvlc instance. The gate closes that: whoever drops a player closes its
// gate first, which wakes pending workers, tells them to skip their work and
// waits until they have let go of their shares.
#ifndef QORA_PLAYER_WORKER_GATE_H
#define QORA_PLAYER_WORKER_GATE_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qora {

class WorkerGate {
 public:
  // Runs work(share) on a detached thread after `delay`, unless the gate is
  // closed first. The share is released before the thread tells the gate it
  // is done, so once Close returns the caller's reference is the last one.
  // False when the gate is already closed (nothing runs).
  template <typename Share, typename Work>
  bool Start(std::chrono::milliseconds delay, Share share, Work work) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->closed) return false;
      ++state_->pending;
    }
    // The thread keeps the gate's state alive itself: when nobody closed
    // the gate, its share may be the player's last one.
    std::thread([state = state_, delay, share = std::move(share), work]() mutable {
      if (state->SleepUnlessClosed(delay)) work(share);
      share.reset();
      state->Leave();
    }).detach();
    return true;
  }

  // True once Close has been called: a long worker stops early.
  bool Closed() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->closed;
  }

  // Refuses new workers, wakes the pending ones and waits until they are
  // done. Safe to call more than once; never call it from a worker.
  void Close() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [this] { return state_->pending == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;  // REQUIRES: mutex held
    int pending = 0;      // workers started and not yet done; REQUIRES: mutex

    // True when the delay passed with the gate open.
    bool SleepUnlessClosed(std::chrono::milliseconds delay) {
      std::unique_lock<std::mutex> lock(mutex);
      return !changed.wait_for(lock, delay, [this] { return closed; });
    }

    void Leave() {
      std::lock_guard<std::mutex> lock(mutex);
      --pending;
      changed.notify_all();
    }
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qora

#endif  // QORA_PLAYER_WORKER_GATE_H
