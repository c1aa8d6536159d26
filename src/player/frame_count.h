// The number of frames of a video of constant frame rate, from how long it
// lasts (libvlc's length, whole milliseconds, less where the video starts
// after the media's start) and its frame rate (single precision): the span
// times the rate, rounded up. A video of N frames can read a little longer
// than N frames: by libvlc's rounding of the rate to a float, by the
// container's rounding of the length and of the video's start to whole
// milliseconds, and by a sound track whose last packet ends a millisecond
// after the video's last frame (Opus in WebM). A remainder of up to 2 ms'
// worth of frames is that, not one more frame.
#ifndef QORA_PLAYER_FRAME_COUNT_H
#define QORA_PLAYER_FRAME_COUNT_H

#include <cmath>
#include <cstdint>

#include "player/saturating_cast.h"

namespace qora {

inline int32_t FrameCountOf(double span_ms, float fps) {
  constexpr double kRoundingMs = 2.0;
  if (!(fps > 0.0f) || !(span_ms > 0.0)) return 0;
  const double rate = static_cast<double>(fps);
  const double frames = rate * span_ms / 1000.0;
  return SaturatingCast<int32_t>(std::ceil(frames - rate * kRoundingMs / 1000.0));
}

}  // namespace qora

#endif  // QORA_PLAYER_FRAME_COUNT_H
