/*
 * Collects the engine's callbacks as HandlerCall records and lets tests query them or wait for
 * them. Each callback builds its record without the lock; Record appends it under the mutex and
 * wakes the waiters. Queries filter a copy taken by Calls, so they see one moment and do not hold
 * up the delivering threads while they filter. The waits for a kind, a state or an event go
 * through WaitForMatching to WaitUntil, which holds the only waiting loop.
 */
#include "support/recording_handler.h"

#include <algorithm>

namespace qora_test {
namespace {

// A std::string must not be built from null, so null becomes empty and a record cannot tell the
// two apart.
std::string TextOf(const char* text) { return text ? text : ""; }

HandlerCall Make(HandlerCall::Kind kind, const char* player_uuid) {
  HandlerCall call;
  call.kind = kind;
  call.player_uuid = TextOf(player_uuid);
  return call;
}

// Null pixels or a size that is not positive give empty pixels, while the record still keeps the
// width and height received. Otherwise the buffer must hold width * height * 4 bytes: 921600 for
// 640 x 360. Casting before multiplying keeps the product out of 32-bit signed arithmetic.
FramePixels CopyPixels(const uint8_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return {};
  return FramePixels(std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4));
}

}  // namespace

// The record is moved in, so little is done under the lock. Notifying after the lock is released
// spares a woken waiter from blocking on it straight away.
void RecordingHandler::Record(HandlerCall call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
}

void RecordingHandler::onPlayerEvent(const char* player_uuid, int32_t code,
                                     const char* text) {
  HandlerCall call = Make(HandlerCall::kPlayerEvent, player_uuid);
  call.a = code;
  call.text = TextOf(text);
  Record(std::move(call));
}

void RecordingHandler::onPlayerStateChanged(const char* player_uuid,
                                            int32_t state, int32_t extra) {
  HandlerCall call = Make(HandlerCall::kStateChanged, player_uuid);
  call.a = state;
  call.b = extra;
  Record(std::move(call));
}

void RecordingHandler::onPositionChanged(const char* player_uuid,
                                         uint64_t position) {
  HandlerCall call = Make(HandlerCall::kPositionChanged, player_uuid);
  call.position = position;
  Record(std::move(call));
}

void RecordingHandler::onCurRenderFrameIndexChanged(const char* player_uuid,
                                                    int32_t index,
                                                    int64_t timestamp) {
  HandlerCall call = Make(HandlerCall::kFrameIndexChanged, player_uuid);
  call.a = index;
  call.b = timestamp;
  Record(std::move(call));
}

void RecordingHandler::onVideoFrame(const char* player_uuid,
                                    const uint8_t* pixels, int32_t width,
                                    int32_t height, int32_t format) {
  HandlerCall call = Make(HandlerCall::kVideoFrame, player_uuid);
  call.pixels = CopyPixels(pixels, width, height);
  call.a = width;
  call.b = height;
  call.format = format;
  Record(std::move(call));
}

void RecordingHandler::onSnapshotVideoFrame(const char* player_uuid,
                                            const uint8_t* pixels,
                                            int32_t width, int32_t height,
                                            int32_t format) {
  HandlerCall call = Make(HandlerCall::kSnapshotVideoFrame, player_uuid);
  call.pixels = CopyPixels(pixels, width, height);
  call.a = width;
  call.b = height;
  call.format = format;
  Record(std::move(call));
}

void RecordingHandler::onSnapshotTaken(const char* player_uuid,
                                       const char* file_path, int32_t result) {
  HandlerCall call = Make(HandlerCall::kSnapshotTaken, player_uuid);
  call.text = TextOf(file_path);
  call.a = result;
  Record(std::move(call));
}

void RecordingHandler::onCustomPlayFinished(const char* player_uuid,
                                            uint64_t start_position,
                                            uint64_t end_position) {
  HandlerCall call = Make(HandlerCall::kCustomPlayFinished, player_uuid);
  // Both positions go into the signed general fields; `position` stays 0 here, unlike in
  // onPositionChanged.
  call.a = static_cast<int64_t>(start_position);
  call.b = static_cast<int64_t>(end_position);
  Record(std::move(call));
}

void RecordingHandler::onAutoRepeatPlay(const char* player_uuid) {
  Record(Make(HandlerCall::kAutoRepeatPlay, player_uuid));
}

// The copy lets callers iterate while other threads append. Frame pixels are shared between
// copies, the strings are not.
std::vector<HandlerCall> RecordingHandler::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<HandlerCall> RecordingHandler::CallsOf(HandlerCall::Kind kind) const {
  std::vector<HandlerCall> of_kind;
  for (const HandlerCall& call : Calls())
    if (call.kind == kind) of_kind.push_back(call);
  return of_kind;
}

size_t RecordingHandler::Count(HandlerCall::Kind kind) const {
  return CallsOf(kind).size();
}

size_t RecordingHandler::CountEvent(int32_t code) const {
  size_t n = 0;
  for (const HandlerCall& call : CallsOf(HandlerCall::kPlayerEvent))
    if (call.a == code) ++n;
  return n;
}

size_t RecordingHandler::CountState(int32_t state) const {
  size_t n = 0;
  for (const HandlerCall& call : CallsOf(HandlerCall::kStateChanged))
    if (call.a == state) ++n;
  return n;
}

// Repeated states are kept as received. The cast loses nothing, since the value came in as an
// int32_t.
std::vector<int32_t> RecordingHandler::States() const {
  std::vector<int32_t> states;
  for (const HandlerCall& call : CallsOf(HandlerCall::kStateChanged))
    states.push_back(static_cast<int32_t>(call.a));
  return states;
}

// Wakes no one: a waiter notices the shorter list at its next timed wake-up.
void RecordingHandler::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// `done` runs without the lock, so it may call back into this handler or
// into the engine (whose libvlc threads may be waiting to record a call).
bool RecordingHandler::WaitUntil(
    const std::function<bool(const std::vector<HandlerCall>&)>& done,
    std::chrono::milliseconds timeout) const {
  // The deadline is looked at only after `done` has refused, so a zero timeout still gets one
  // check, and a wait that runs out gets a last one. A slow `done` can overrun the timeout, as
  // nothing interrupts it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t seen = 0;
    std::vector<HandlerCall> calls = Calls();
    seen = calls.size();
    if (done(calls)) return true;
    // A call may be recorded between the copy and this lock. Comparing sizes catches it: if `done`
    // judged 3 calls and a fourth has come in, 4 != 3 and the wait below returns at once, although
    // the notification has already passed.
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Woken by a new call, or after a short while for conditions that do
    // not depend on calls (a position, a state read from the engine).
    changed_.wait_for(lock, std::chrono::milliseconds(20),
                      [&] { return calls_.size() != seen; });
  }
}

// Counts over the whole list each round, so calls received before the wait began count too, and
// more than `count` is also enough. Players are not told apart here: matching calls of two players
// add up.
bool RecordingHandler::WaitForMatching(const std::function<bool(const HandlerCall&)>& match,
                                       size_t count,
                                       std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&](const std::vector<HandlerCall>& calls) {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), match)) >= count;
      },
      timeout);
}

bool RecordingHandler::WaitForCount(HandlerCall::Kind kind, size_t count,
                                    std::chrono::milliseconds timeout) const {
  return WaitForMatching([&](const HandlerCall& c) { return c.kind == kind; }, count, timeout);
}

// A state already on record satisfies this at once. To wait for its next arrival, call Clear first
// or raise `count`: after one such call, a count of 2 waits for the second.
bool RecordingHandler::WaitForState(int32_t state, size_t count,
                                    std::chrono::milliseconds timeout) const {
  return WaitForMatching(
      [&](const HandlerCall& c) { return c.kind == HandlerCall::kStateChanged && c.a == state; },
      count, timeout);
}

bool RecordingHandler::WaitForEvent(int32_t code, size_t count,
                                    std::chrono::milliseconds timeout) const {
  return WaitForMatching(
      [&](const HandlerCall& c) { return c.kind == HandlerCall::kPlayerEvent && c.a == code; },
      count, timeout);
}

}  // namespace qora_test
