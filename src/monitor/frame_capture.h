// The record libvlc's video callbacks receive for one player's capture.
#ifndef QORA_MONITOR_FRAME_CAPTURE_H
#define QORA_MONITOR_FRAME_CAPTURE_H

#include <cstdint>
#include <mutex>
#include <vector>

namespace qora {

class VlcMediaPlayer;

struct VLCCallbackContext {
  // Held from the lock callback to the end of the unlock callback of each
  // frame, on libvlc's video thread.
  std::mutex mutex;
  // The one frame buffer: RGBA bytes, rows of width * 4, no padding.
  std::vector<uint8_t> buffer;
  int32_t width = 0;
  int32_t height = 0;
  VlcMediaPlayer* player = nullptr;  // not owned
};

}  // namespace qora

#endif  // QORA_MONITOR_FRAME_CAPTURE_H
