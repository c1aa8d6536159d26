/*
 * Compares what the engine reads back for a player's current frame with values worked out from the
 * frame number and the frame rate.
 */
#include "support/frame_read_back.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qora_test {

void ExpectFrameReadBack(qora::IMPEngine* engine, const char* player, int k, int fps) {
  using qora::kOk;
  int32_t index = 0;
  uint64_t position = 0;
  float fraction = -1.0f;
  uint64_t duration = 0;
  ASSERT_EQ(kOk, engine->mediaGetFrameIndex(player, &index));
  ASSERT_EQ(kOk, engine->mediaGetPosition(player, &position));
  ASSERT_EQ(kOk, engine->mediaGetPositionPercentage(player, &fraction));
  ASSERT_EQ(kOk, engine->mediaGetDuration(player, &duration));
  // Whole-number division drops part milliseconds: frame 5 at 30 fps gives 4 * 1000 / 30 = 133,
  // and frame 1 gives 0.
  const uint64_t frame_ms = uint64_t(k - 1) * 1000 / uint64_t(fps);
  EXPECT_EQ(k, index) << "frame index read back on frame " << k;
  EXPECT_EQ(frame_ms, position) << "position read back on frame " << k;
  EXPECT_NEAR(double(frame_ms) / double(duration), fraction, 1e-6)
      << "fraction read back on frame " << k;
}

}  // namespace qora_test
