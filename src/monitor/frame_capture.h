// The record libvlc's video callbacks receive for one player's capture. It
// is the only player state the video thread reads: what the capture does is
// frozen when it starts, and what changes during it is the frame buffer and
// count (behind `mutex`) and the few values marked atomic below.
#ifndef QORA_MONITOR_FRAME_CAPTURE_H
#define QORA_MONITOR_FRAME_CAPTURE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qora_sdk.h"

namespace qora {

struct CaptureSetup {
  std::string player_uuid;
  IMPEngineEventHandler* handler = nullptr;  // not owned; null: nobody told
  // The first `wanted` frames are saved to `path`, or to `pattern` with the
  // frame's number from 1, or, with neither, handed to onSnapshotVideoFrame.
  bool fetch_frames = false;
  uint32_t wanted = 0;
  std::string path;
  std::string pattern;
};

struct VLCCallbackContext {
  VLCCallbackContext(CaptureSetup capture_setup, int32_t frame_width, int32_t frame_height)
      : setup(std::move(capture_setup)),
        buffer(static_cast<size_t>(frame_width) * frame_height * 4, 0),
        width(frame_width),
        height(frame_height) {}

  const CaptureSetup setup;
  // Held from the lock callback to the end of the unlock callback of each
  // frame, on libvlc's video thread.
  std::mutex mutex;
  // The one frame buffer: RGBA bytes, rows of width * 4, no padding.
  std::vector<uint8_t> buffer;  // REQUIRES: mutex held while libvlc renders
  const int32_t width;
  const int32_t height;
  // Frames saved or handed over so far.
  uint32_t taken = 0;  // REQUIRES: mutex held

  // Set by the player's loop before libvlc's stop, which waits for the
  // video thread: from then on the host is not called from it. `in_host`
  // counts the video thread's calls into the host under way; it is raised
  // before `closed` is read, so once the loop has set `closed` and seen 0
  // no call can start.
  std::atomic<bool> closed{false};
  std::atomic<int> in_host{0};
  // The position libvlc last reported, for the capture's log lines; written
  // by the loop.
  std::atomic<float> reported_fraction{0.0f};
  std::atomic<uint64_t> reported_position{0};
};

// libvlc's video callbacks for a capture; `opaque` is the record.
void* FrameCaptureLock(void* opaque, void** planes);
void FrameCaptureUnlock(void* opaque, void* picture, void* const* planes);
void FrameCaptureDisplay(void* opaque, void* picture);

}  // namespace qora

#endif  // QORA_MONITOR_FRAME_CAPTURE_H
