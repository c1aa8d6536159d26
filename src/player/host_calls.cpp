#include "player/host_calls.h"

#include <deque>
#include <unordered_map>
#include <utility>

namespace qora {

namespace {

// A flag would clear when a nested scope ends.
thread_local int host_call_depth = 0;

// Per player with a handler under way on this thread: the calls held until
// it returns. An entry lives from the outermost call to its return; nodes
// stay put while others are added.
thread_local std::unordered_map<const void*, std::deque<HostCall>> held_calls;

}  // namespace

HostCallScope::HostCallScope() { ++host_call_depth; }

HostCallScope::~HostCallScope() { --host_call_depth; }

bool HostCallScope::Inside() { return host_call_depth > 0; }

void CallHostInOrder(const void* player, HostCall call) {
  const auto found = held_calls.find(player);
  if (found != held_calls.end()) {
    found->second.push_back(std::move(call));
    return;
  }
  std::deque<HostCall>& held = held_calls[player];
  {
    HostCallScope scope;
    call();
    while (!held.empty()) {
      HostCall next = std::move(held.front());
      held.pop_front();
      next();
    }
  }
  held_calls.erase(player);
}

bool HostGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  ++inside_;
  return true;
}

void HostGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--inside_ == 0) left_.notify_all();
}

void HostGate::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  left_.wait(lock, [&] { return inside_ == 0; });
}

}  // namespace qora
