#include "player/host_calls.h"

namespace qora {

namespace {

thread_local int host_call_depth = 0;

}  // namespace

HostCallScope::HostCallScope() { ++host_call_depth; }

HostCallScope::~HostCallScope() { --host_call_depth; }

bool HostCallScope::Inside() { return host_call_depth > 0; }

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
