// A host handler that records every callback it receives, for tests that
// drive real players through the public interface. Callbacks arrive on
// libvlc's threads, the stop caller's thread and the engine's workers, so
// every record is taken under one lock, and tests wait for what they expect
// with bounded waits instead of sleeps.
#ifndef QORA_TESTS_SUPPORT_RECORDING_HANDLER_H
#define QORA_TESTS_SUPPORT_RECORDING_HANDLER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qora_sdk.h"

namespace qora_test {

// The pixels of a frame callback, shared by every copy of its record: tests
// copy the records they wait on at every call received, and a frame's
// pixels are megabytes (a copy each time kept a core busy with copying).
class FramePixels {
 public:
  FramePixels() = default;
  explicit FramePixels(std::vector<uint8_t> bytes)
      : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// One callback as received. Fields a callback does not carry stay 0/empty.
struct HandlerCall {
  enum Kind {
    kPlayerEvent,
    kStateChanged,
    kPositionChanged,
    kFrameIndexChanged,
    kVideoFrame,
    kSnapshotVideoFrame,
    kSnapshotTaken,
    kCustomPlayFinished,
    kAutoRepeatPlay,
  };
  Kind kind = kPlayerEvent;
  std::string player_uuid;
  int64_t a = 0;  // code, state, frame index, width, or start position
  int64_t b = 0;  // extra, timestamp, height, or end position
  uint64_t position = 0;
  std::string text;  // event text or snapshot path
  int32_t format = 0;
  // A copy of the pixels of a frame callback (width * height * 4 bytes).
  FramePixels pixels;
};

// How long a test waits for something libvlc does in real time before
// failing; generous because the test machines are shared and slow.
constexpr std::chrono::milliseconds kEventWait = std::chrono::seconds(20);

class RecordingHandler : public qora::IMPEngineEventHandler {
 public:
  void onPlayerEvent(const char* player_uuid, int32_t code,
                     const char* text) override;
  void onPlayerStateChanged(const char* player_uuid, int32_t state,
                            int32_t extra) override;
  void onPositionChanged(const char* player_uuid, uint64_t position) override;
  void onCurRenderFrameIndexChanged(const char* player_uuid, int32_t index,
                                    int64_t timestamp) override;
  void onVideoFrame(const char* player_uuid, const uint8_t* pixels,
                    int32_t width, int32_t height, int32_t format) override;
  void onSnapshotVideoFrame(const char* player_uuid, const uint8_t* pixels,
                            int32_t width, int32_t height,
                            int32_t format) override;
  void onSnapshotTaken(const char* player_uuid, const char* file_path,
                       int32_t result) override;
  void onCustomPlayFinished(const char* player_uuid, uint64_t start_position,
                            uint64_t end_position) override;
  void onAutoRepeatPlay(const char* player_uuid) override;

  std::vector<HandlerCall> Calls() const;
  std::vector<HandlerCall> CallsOf(HandlerCall::Kind kind) const;
  size_t Count(HandlerCall::Kind kind) const;
  size_t CountEvent(int32_t code) const;
  size_t CountState(int32_t state) const;
  // The states received, in order.
  std::vector<int32_t> States() const;
  void Clear();

  // Waits until `done` holds for the calls so far; false after `timeout`.
  // `done` runs without the handler's lock and may call anything.
  bool WaitUntil(const std::function<bool(const std::vector<HandlerCall>&)>& done,
                 std::chrono::milliseconds timeout = kEventWait) const;
  // Waits until `count` calls of this kind have arrived since construction
  // or the last Clear.
  bool WaitForCount(HandlerCall::Kind kind, size_t count,
                    std::chrono::milliseconds timeout = kEventWait) const;
  bool WaitForState(int32_t state, size_t count = 1,
                    std::chrono::milliseconds timeout = kEventWait) const;
  bool WaitForEvent(int32_t code, size_t count = 1,
                    std::chrono::milliseconds timeout = kEventWait) const;

 private:
  void Record(HandlerCall call);
  // Waits until `count` calls match.
  bool WaitForMatching(const std::function<bool(const HandlerCall&)>& match, size_t count,
                       std::chrono::milliseconds timeout) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HandlerCall> calls_;  // REQUIRES: mutex_ held
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_RECORDING_HANDLER_H
