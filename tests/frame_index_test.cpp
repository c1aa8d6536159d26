// Frame numbers from duration, position and frame rate, with the exact
// single and double precision steps hosts rely on near frame boundaries,
// and the confirmation of a frame seek.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "support/scripted_player.h"

using namespace qora;
using qora_test::ScriptedPlayer;

namespace {

struct FrameCase {
  uint64_t duration_ms;
  float fps;
  int32_t frame_count;
  // mediaSetFrameIndex targets for index 1, 126 and 250.
  float target_1, target_126, target_250;
  // mediaGetFrameIndex at position fraction 0.0, 0.5 and 1.0.
  int32_t index_at_0, index_at_half, index_at_end;
};

const FrameCase kFrames[] = {
    {10000, 25.0f, 250, 0.0f, 0.5f, 1.0f, 1, 126, 250},
    {10010, 25.0f, 251, 0.0f, static_cast<float>(125.0 / 251.0),
     static_cast<float>(249.0 / 251.0), 1, 127, 251},
    // 29.97 in single precision times 10.01 s is just below 300.
    {10010, 29.97f, 300, 0.0f, static_cast<float>(125.0 / 300.0),
     static_cast<float>(249.0 / 300.0), 1, 151, 300},
    // Nothing known yet: no special case, the arithmetic runs on zeros.
    {0, 0.0f, 0, -1, -1, -1, 0, 0, 0},
};

class FrameArithmetic : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameArithmetic, CountTargetsAndIndices) {
  const FrameCase& row = GetParam();
  QORAEngineImpl engine;
  auto player = std::make_shared<ScriptedPlayer>("p");
  player->duration = row.duration_ms;
  player->fps = row.fps;
  engine.InsertPlayer("p", player);

  int32_t count = -1;
  ASSERT_EQ(kOk, engine.mediaGetFrameCount("p", &count));
  EXPECT_EQ(row.frame_count, count);

  if (row.target_1 >= 0) {
    for (int32_t index : {1, 126, 250}) ASSERT_EQ(kOk, engine.mediaSetFrameIndex("p", index));
    EXPECT_EQ((std::vector<float>{row.target_1, row.target_126, row.target_250}),
              player->SeekTargets());
  }

  const float fractions[] = {0.0f, 0.5f, 1.0f};
  const int32_t expected[] = {row.index_at_0, row.index_at_half, row.index_at_end};
  for (int i = 0; i < 3; ++i) {
    player->fraction = fractions[i];
    int32_t index = -1;
    ASSERT_EQ(kOk, engine.mediaGetFrameIndex("p", &index));
    EXPECT_EQ(expected[i], index) << "fraction " << fractions[i];
  }
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, FrameArithmetic, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return "D" + std::to_string(info.param.duration_ms) + "_F" +
                                  std::to_string(static_cast<int>(info.param.fps * 100));
                         });

// Indices above the count are passed on, not clamped; there is no frame
// below 1, and no frame at all while the count is 0.
TEST(FrameArithmetic, OutOfRangeIndices) {
  QORAEngineImpl engine;
  auto player = std::make_shared<ScriptedPlayer>("p");
  player->duration = 10000;
  player->fps = 25.0f;
  engine.InsertPlayer("p", player);
  ASSERT_EQ(kOk, engine.mediaSetFrameIndex("p", 500));
  for (int32_t index : {0, -5, INT32_MIN})
    EXPECT_EQ(kInvalidParam, engine.mediaSetFrameIndex("p", index)) << index;
  player->fps = 0.0f;
  for (int32_t index : {1, 2}) EXPECT_EQ(kInvalidParam, engine.mediaSetFrameIndex("p", index));
  EXPECT_EQ(std::vector<float>{static_cast<float>(499.0 / 250.0)}, player->SeekTargets());
}

// Without exact seeks the engine seeks by fraction and has the player
// confirm the frame (the player tells the host only what it has not heard).
TEST(FrameSeekConfirmation, FollowsEverySeekByFraction) {
  QORAEngineImpl engine;
  auto player = std::make_shared<ScriptedPlayer>("p");
  player->duration = 10000;
  player->fps = 25.0f;
  engine.InsertPlayer("p", player);
  ASSERT_EQ(kOk, engine.mediaSetFrameIndex("p", 41));
  // Past the end the seek stays, and the frame confirmed is the last one.
  ASSERT_EQ(kOk, engine.mediaSetFrameIndex("p", 261));
  EXPECT_EQ((std::vector<std::string>{"SetPositionPercentage", "ConfirmFrameIndexLater(41)",
                                      "SetPositionPercentage", "ConfirmFrameIndexLater(250)"}),
            player->Calls());
}

}  // namespace
