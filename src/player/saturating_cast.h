// Float-to-integer conversions of libvlc's position fraction and of what is
// computed from it. libvlc reports a sought fraction back as it was given
// until the input moves, so after a seek far beyond the length it is far
// out of any integer's range, where a plain conversion is undefined. In
// range the result is that of static_cast; beyond, the nearest limit; NaN
// gives 0.
#ifndef QORA_PLAYER_SATURATING_CAST_H
#define QORA_PLAYER_SATURATING_CAST_H

#include <cmath>
#include <limits>

namespace qora {

template <typename Int, typename Float>
Int SaturatingCast(Float value) {
  using Limits = std::numeric_limits<Int>;
  if (std::isnan(value)) return 0;
  // Each limit is exact in Float, or (a maximum) rounds up to the next power
  // of two: a value strictly between them converts without overflow.
  if (value <= static_cast<Float>(Limits::min())) return Limits::min();
  if (value >= static_cast<Float>(Limits::max())) return Limits::max();
  return static_cast<Int>(value);
}

}  // namespace qora

#endif  // QORA_PLAYER_SATURATING_CAST_H
