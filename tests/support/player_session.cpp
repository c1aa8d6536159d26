/*
 * Runs an engine wired to the recording handler, with an X display and a window unless it is
 * headless. Open passes the window id to the engine, and the getters read a player's state back.
 * Waits either search the recorded callbacks or poll those getters, and both give up after a
 * bound.
 */
#include "support/player_session.h"

#include <chrono>
#include <thread>

namespace qora_test {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Done>
bool Poll(Done done) {
  // The condition is tried before the clock, so one that already holds returns at once; otherwise
  // it is retried about every 10 ms until kEventWait (20 s) has passed.
  const Clock::time_point deadline = Clock::now() + kEventWait;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

PlayerSession::PlayerSession(Display display) {
  if (display == kWindow) {
    display_ = std::make_unique<XvfbDisplay>();
    window_ = std::make_unique<TestWindow>(*display_);
  }
  engine_ = createQORAEngine();
  qora::EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
  engine_->initialize(&config);
}

PlayerSession::~PlayerSession() {
  // The engine was given a pointer to handler_, which as a member is still alive while this body
  // runs.
  destroyQORAEngine(&engine_);
  window_.reset();
  display_.reset();
}

qora::ErrorCode PlayerSession::Open(const std::string& url, qora::OpenMode mode,
                                    qora::OpenParam param, const char* player_uuid) {
  qora::VideoCanvas canvas{0, 0};
  if (window_) canvas.window = static_cast<qora::NativeWindow>(window_->WindowId());
  return engine_->openMediaURLWithCanvas(player_uuid, url.c_str(),
                                         window_ ? &canvas : nullptr, mode, &param);
}

bool PlayerSession::OpenAndWaitPlaying(const std::string& url, qora::OpenMode mode,
                                       qora::OpenParam param, const char* player_uuid) {
  if (Open(url, mode, param, player_uuid) != qora::kOk) return false;
  // Counts Playing records of whichever player since the last Clear, so a second open in one
  // session needs a Clear first to wait for a new one.
  return handler_.WaitForState(qora::kStatePlaying);
}

int32_t PlayerSession::State(const char* player_uuid) const {
  int32_t state = -1;
  engine_->mediaGetState(player_uuid, &state);
  return state;
}

uint64_t PlayerSession::Position(const char* player_uuid) const {
  uint64_t position = 0;
  engine_->mediaGetPosition(player_uuid, &position);
  return position;
}

uint64_t PlayerSession::Duration(const char* player_uuid) const {
  uint64_t duration = 0;
  engine_->mediaGetDuration(player_uuid, &duration);
  return duration;
}

bool PlayerSession::WaitForPlayerState(int32_t state, const char* player_uuid) const {
  return Poll([&] { return State(player_uuid) == state; });
}

bool PlayerSession::WaitForPosition(const std::function<bool(uint64_t)>& accept,
                                    const char* player_uuid) const {
  return Poll([&] { return accept(Position(player_uuid)); });
}

}  // namespace qora_test
