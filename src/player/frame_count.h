// The number of frames of a media of constant frame rate, from libvlc's
// length (whole milliseconds) and frame rate (single precision): the length
// times the rate, rounded up. A media of N frames can read a little longer
// than N frames, by libvlc's rounding of the length to milliseconds and of
// the rate to a float; a remainder under half a millisecond's worth of
// frames is that rounding, not one more frame.
#ifndef QORA_PLAYER_FRAME_COUNT_H
#define QORA_PLAYER_FRAME_COUNT_H

#include <cmath>
#include <cstdint>

#include "player/saturating_cast.h"

namespace qora {

inline int32_t FrameCountOf(uint64_t duration_ms, float fps) {
  if (!(fps > 0.0f) || duration_ms == 0) return 0;
  const double rate = static_cast<double>(fps);
  const double frames = rate * static_cast<double>(duration_ms) / 1000.0;
  return SaturatingCast<int32_t>(std::ceil(frames - rate * 0.0005));
}

}  // namespace qora

#endif  // QORA_PLAYER_FRAME_COUNT_H
