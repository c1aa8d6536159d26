// Which frame the host is told is on screen, from displayed-frame
// timestamps and from announced indexes, and the console line of each
// decision. A real player without media: no libvlc event interferes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor/console_lines.h"
#include "player/vlc_media_player.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"

using namespace qora;
using qora_test::HandlerCall;

namespace {

struct Step {
  enum Kind { kTimestamp, kSet, kNotify } kind;
  int64_t value;
  // What standard output receives; empty for nothing at all.
  std::string line;
  // The host's notification: index and timestamp, or index -1 for none.
  int32_t told_index;
  int64_t told_timestamp;
};

std::string New(int n) { return "player uuid: p, new frame index[" + std::to_string(n) + "] \n"; }
std::string Paused(int n) { return "player uuid: p paused, frame index[" + std::to_string(n) + "] \n"; }

struct TrackingCase {
  const char* name;
  std::vector<Step> steps;
};

const TrackingCase kCases[] = {
    {"steady_interval",
     {{Step::kTimestamp, 0, New(1), 1, 0},
      {Step::kTimestamp, 40, New(2), 2, 40},
      {Step::kTimestamp, 80, New(3), 3, 80},
      {Step::kTimestamp, 120, New(4), 4, 120}}},
    {"rounding_half_up",
     {{Step::kTimestamp, 0, New(1), 1, 0},
      {Step::kTimestamp, 40, New(2), 2, 40},
      {Step::kTimestamp, 139, New(4), 4, 139},
      {Step::kTimestamp, 140, New(5), 5, 140}}},
    {"same_timestamp_twice",
     {{Step::kTimestamp, 0, New(1), 1, 0}, {Step::kTimestamp, 0, Paused(1), -1, 0}}},
    {"second_timestamp_not_greater",
     {{Step::kTimestamp, 40, New(1), 1, 40},
      {Step::kTimestamp, 20, Paused(1), -1, 0},
      {Step::kTimestamp, 40, Paused(1), -1, 0},
      // The interval is learned from the next greater one.
      {Step::kTimestamp, 80, New(2), 2, 80}}},
    {"announced_index_leaves_the_derived_one",
     {{Step::kTimestamp, 0, New(1), 1, 0},
      {Step::kTimestamp, 40, New(2), 2, 40},
      {Step::kTimestamp, 3960, New(100), 100, 3960},
      {Step::kSet, 250, New(250), 250, 0},
      // The printed value is the derived index, still 100.
      {Step::kSet, 250, Paused(100), -1, 0},
      {Step::kSet, 100, "", -1, 0}}},
    // Timestamps come from log text: any value can arrive.
    {"index_beyond_the_range_held_at_its_end",
     {{Step::kTimestamp, 0, New(1), 1, 0},
      {Step::kTimestamp, 40, New(2), 2, 40},
      {Step::kTimestamp, INT64_MAX, New(INT32_MAX), INT32_MAX, INT64_MAX}}},
    {"interval_that_does_not_fit_is_not_learned",
     {{Step::kTimestamp, INT64_MIN, New(1), 1, INT64_MIN},
      {Step::kTimestamp, INT64_MAX, Paused(1), -1, 0}}},
    {"notify_only_what_was_not_told",
     {{Step::kNotify, 7, New(7), 7, 0},
      {Step::kNotify, 7, "", -1, 0},
      {Step::kNotify, 8, New(8), 8, 0}}},
};

class FrameTracking : public ::testing::TestWithParam<TrackingCase> {};

TEST_P(FrameTracking, TellsAndPrintsEachDecision) {
  qora_test::RecordingHandler handler;
  auto player = std::make_shared<VlcMediaPlayer>("p", 0, &handler, false);
  int i = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    handler.Clear();
    ::testing::internal::CaptureStdout();
    switch (step.kind) {
      case Step::kTimestamp: player->UpdateRenderFrameIndex(step.value, 0); break;
      case Step::kSet: player->SetRenderFrameIndex(static_cast<int32_t>(step.value)); break;
      case Step::kNotify: player->NotifyRenderFrameIndex(static_cast<int32_t>(step.value)); break;
    }
    ConsoleLines::Instance().Flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), step.line);
    const std::vector<HandlerCall> told = handler.CallsOf(HandlerCall::kFrameIndexChanged);
    if (step.told_index < 0) {
      EXPECT_TRUE(told.empty());
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].player_uuid, "p");
      EXPECT_EQ(told[0].a, step.told_index);
      EXPECT_EQ(told[0].b, step.told_timestamp);
      EXPECT_EQ(player->GetNotifiedFrameIndex(), step.told_index);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, FrameTracking, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopping media forgets the interval and the first timestamp: the next
// timestamp, whatever its value, is frame 1 again.
TEST(FrameTrackingStop, CountsFromOneAgainAfterStop) {
  qora_test::RecordingHandler handler;
  auto player = std::make_shared<VlcMediaPlayer>("p", 0, &handler, false);
  OpenParam param{};
  ASSERT_TRUE(player->Open(qora_test::BarsMp4(2).c_str(), kOpenPauseAtPosition, &param));
  ASSERT_TRUE(handler.WaitForState(kStatePaused));
  for (int64_t ts : {0, 40, 80}) player->UpdateRenderFrameIndex(ts, 0);
  EXPECT_EQ(player->GetCurRenderFrameIndex(), 3);
  player->Stop();
  player->UpdateRenderFrameIndex(1000, 0);
  EXPECT_EQ(player->GetCurRenderFrameIndex(), 1);
  player->UpdateRenderFrameIndex(1040, 0);
  EXPECT_EQ(player->GetCurRenderFrameIndex(), 2);
  EXPECT_EQ(player->GetNotifiedFrameIndex(), 2);
}

}  // namespace
