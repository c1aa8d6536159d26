// The record libvlc's video callbacks receive for one player's capture. It
// is the only player state the video thread reads: what the capture does is
// frozen when it starts, and what changes during it is the frame buffer and
// count (behind `mutex`) and the few values marked atomic below.
#ifndef QORA_MONITOR_FRAME_CAPTURE_H
#define QORA_MONITOR_FRAME_CAPTURE_H

#include <vlc/vlc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "monitor/frame_saver.h"
#include "player/host_calls.h"
#include "qora_sdk.h"

namespace qora {

struct CaptureSetup {
  std::string player_uuid;
  IMPEngineEventHandler* handler = nullptr;  // not owned; null: nobody told
  // The player's gate to the host (player/host_calls.h); null: always open.
  std::shared_ptr<HostGate> host_gate;
  // The first `wanted` frames are saved to `path`, or to `pattern` with the
  // frame's number from 1, or, with neither, handed to onSnapshotVideoFrame.
  bool fetch_frames = false;
  uint32_t wanted = 0;
  std::string path;
  std::string pattern;
  // With the frame-stamp module, the stamp of the open's position: pictures
  // stamped before it (decoded before the open's seek took hold) are
  // neither taken nor handed over. 0 for none.
  int64_t skip_below = 0;

  // The capture takes frames (saves them or hands them over).
  bool TakesFrames() const { return fetch_frames && wanted > 0; }
  bool SavesFiles() const { return TakesFrames() && (!path.empty() || !pattern.empty()); }
};

// How far a capture has got, for whoever waits for it: frames are taken on
// the video thread and done (saved, handed over, or given up with a log
// line) there or on the saver's thread. Any thread.
class CaptureProgress {
 public:
  explicit CaptureProgress(uint32_t wanted) : wanted_(wanted) {}
  void Taken();
  void Done();
  // Waits until every wanted frame is taken or `taken_by` passes, then until
  // every frame taken is done, at most `done_within` longer. True when all
  // wanted frames are done.
  bool Wait(std::chrono::steady_clock::time_point taken_by,
            std::chrono::milliseconds done_within);

 private:
  const uint32_t wanted_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t taken_ = 0;  // REQUIRES: mutex_ held
  uint32_t done_ = 0;   // REQUIRES: mutex_ held
};

// A picture size in pixels.
struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FrameSize& other) const {
    return width == other.width && height == other.height;
  }
};

// The size the capture asks libvlc for when libvlc's video output offers
// `given`. libvlc offers the decoder's buffer size, which for software
// decoding is aligned and padded (320x240 H.264 comes as 320x258), and
// scales the picture into whatever size is answered: the picture's own size
// comes from elsewhere. `told` is the upright size the frame-stamp module's
// decoder gave for this very format, taken when it fits in `given`; without
// it `hint`, the upright size the player read from the media's track, taken
// when it fits in `given` as an alignment would pad it. Zero sizes are none;
// with neither, `given`.
FrameSize ChooseCaptureSize(FrameSize given, FrameSize told, FrameSize hint);

struct VLCCallbackContext {
  explicit VLCCallbackContext(CaptureSetup capture_setup);

  const CaptureSetup setup;
  const std::shared_ptr<CaptureProgress> progress;
  // Writes the frames off the video thread; null when the capture saves no
  // file.
  const std::unique_ptr<FrameSaver> saver;

  // Held from the lock callback to the end of the unlock callback of each
  // frame, and by the format callbacks, all on libvlc's video threads.
  std::mutex mutex;
  // The frame buffer in the format libvlc was last told: RGBA bytes, rows
  // of width * 4, no padding.
  std::vector<uint8_t> buffer;  // REQUIRES: mutex held
  int32_t width = 0;            // REQUIRES: mutex held
  int32_t height = 0;           // REQUIRES: mutex held
  // Frames saved or handed over so far.
  uint32_t taken = 0;  // REQUIRES: mutex held

  // With the frame-stamp module, the media player whose "qora-picture-size"
  // the module's decoder writes before each format it sets up (see
  // PictureSizeTold); null without. Fixed before play.
  libvlc_media_player_t* told_by = nullptr;
  // The upright size of the media's video track as the player's loop last
  // read it, 0 x 0 when unknown: the size without the module. Written by
  // the loop, read by the format callback.
  std::atomic<uint32_t> hint_width{0};
  std::atomic<uint32_t> hint_height{0};

  // With the frame-stamp module, its stamps reach the capture first
  // (FrameCaptureStamp), on the video thread just before the picture is
  // rendered, and go on to `forward_stamp`, the player. Fixed before play.
  void* forward_stamp = nullptr;
  // A stamp came since the last frame rendered: the frame is a new picture.
  std::atomic<bool> stamp_seen{false};
  std::atomic<int64_t> latest_stamp{0};
  bool stamps_came = false;    // REQUIRES: mutex held
  int64_t rendered_stamp = 0;  // REQUIRES: mutex held; of the last frame rendered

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
unsigned FrameCaptureSetup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                           unsigned* pitches, unsigned* lines);
void FrameCaptureCleanup(void* opaque);
void* FrameCaptureLock(void* opaque, void** planes);
void FrameCaptureUnlock(void* opaque, void* picture, void* const* planes);
void FrameCaptureDisplay(void* opaque, void* picture);
// The frame-stamp module's callback while a capture taps it.
void FrameCaptureStamp(void* opaque, int64_t timestamp);

// A capturing player's video output waits for a late picture and its
// decoder decodes every picture, however late (monitor/capture_variables.cpp):
// a slow consumer makes the capture late, not lossy. Before play.
void KeepLatePictures(libvlc_media_player_t* media_player);
// Points the frame-stamp module's callback at the capture, until the media
// player is released (monitor/capture_variables.cpp). Before play.
void TapStamps(libvlc_media_player_t* media_player, VLCCallbackContext* context);

}  // namespace qora

#endif  // QORA_MONITOR_FRAME_CAPTURE_H
