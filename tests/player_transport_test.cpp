// Transport, audio, rate and seeking of a real player through the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::PlayerSession;

namespace {

// A paused seek on MP4 lands up to a few frames early; 40 ms is one frame.
constexpr double kSeekTolerance = 130.0;

class PlayerTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.OpenAndWaitPlaying(qora_test::BarsMp4(3, /*audio=*/true)));
    ASSERT_TRUE(session_.handler().WaitUntil(
        [&](const auto&) { return session_.Duration() > 0; }));
  }
  IMPEngine* engine() { return session_.engine(); }
  PlayerSession session_;
};

TEST_F(PlayerTransport, PauseThenPlayAgain) {
  EXPECT_EQ(engine()->mediaPause("p", -1, false), kOk);
  EXPECT_TRUE(session_.WaitForPlayerState(kStatePaused));
  const uint64_t paused_at = session_.Position();
  // Pausing again while paused changes nothing.
  EXPECT_EQ(engine()->mediaPause("p", -1, false), kOk);
  EXPECT_EQ(session_.State(), kStatePaused);
  EXPECT_EQ(session_.Position(), paused_at);

  session_.handler().Clear();
  EXPECT_EQ(engine()->mediaPlay("p"), kOk);
  EXPECT_TRUE(session_.handler().WaitForState(kStatePlaying));
  EXPECT_TRUE(session_.WaitForPosition([&](uint64_t p) { return p > paused_at; }));
  // Play while playing is accepted and changes nothing.
  EXPECT_EQ(engine()->mediaPlay("p"), kOk);
  EXPECT_EQ(session_.State(), kStatePlaying);
}

// libvlc reports Playing only once its input has carried out the play: a
// pause asked before that, right after a play from paused and right after
// an open that plays, is not lost.
TEST_F(PlayerTransport, PauseRightAfterPlayIsKept) {
  for (const bool after_open : {false, true}) {
    SCOPED_TRACE(after_open ? "after an open" : "after a play from paused");
    if (after_open) {
      EXPECT_EQ(engine()->mediaStop("p"), kOk);
      ASSERT_EQ(session_.Open(qora_test::BarsMp4(3, /*audio=*/true)), kOk);
    } else {
      EXPECT_EQ(engine()->mediaPause("p", -1, false), kOk);
      ASSERT_TRUE(session_.WaitForPlayerState(kStatePaused));
      EXPECT_EQ(engine()->mediaPlay("p"), kOk);
    }
    EXPECT_EQ(engine()->mediaPause("p", -1, false), kOk);
    ASSERT_TRUE(session_.WaitForPlayerState(kStatePaused));
    const uint64_t paused_at = session_.Position();
    // Long enough for a lost pause to show as playback moving on.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(session_.State(), kStatePaused);
    EXPECT_EQ(session_.Position(), paused_at);
  }
}

TEST_F(PlayerTransport, NextFrameStepsForwardWhilePaused) {
  // The position libvlc reports does not follow steps; the picture does.
  qora_test::TestWindow* window = session_.window();
  ASSERT_TRUE(window->WaitForGrab(
      [&](const QImage& grab) { return qora_test::DecodeFrameNumber(grab) > 0; }));
  EXPECT_EQ(engine()->mediaPause("p", -1, false), kOk);
  ASSERT_TRUE(session_.WaitForPlayerState(kStatePaused));
  // Counted from the picture the pause stays on, not from one libvlc still
  // had queued when the state changed.
  const int before = qora_test::WaitForSteadyFrame(*window);
  ASSERT_GE(before, 0) << "the paused window never held one frame";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(engine()->mediaPlayNextFrame("p"), kOk);
  int after = -1;
  EXPECT_TRUE(window->WaitForGrab([&](const QImage& grab) {
    after = qora_test::DecodeFrameNumber(grab);
    return after > before;
  })) << before << " -> " << after;
  EXPECT_LE(after, before + 4);
  EXPECT_EQ(session_.State(), kStatePaused);
}

struct Seek {
  const char* name;
  bool by_fraction;
  double target;       // ms, or a fraction
  double expected_ms;  // where the position must land
};

const Seek kSeeks[] = {
    {"ms_1500", false, 1500, 1500},
    {"ms_500", false, 500, 500},
    {"fraction_half", true, 0.5, 1500},
    {"fraction_quarter", true, 0.25, 750},
};

class PlayerSeek : public PlayerTransport, public ::testing::WithParamInterface<Seek> {};

TEST_P(PlayerSeek, LandsWhilePausedAndReadsBackInBothUnits) {
  const Seek& seek = GetParam();
  EXPECT_EQ(engine()->mediaPause("p", -1, false), kOk);
  ASSERT_TRUE(session_.WaitForPlayerState(kStatePaused));
  if (seek.by_fraction)
    EXPECT_EQ(engine()->mediaSetPositionPercentage("p", static_cast<float>(seek.target)), kOk);
  else
    EXPECT_EQ(engine()->mediaSetPosition("p", static_cast<uint64_t>(seek.target)), kOk);
  EXPECT_TRUE(session_.WaitForPosition([&](uint64_t p) {
    return std::fabs(static_cast<double>(p) - seek.expected_ms) <= kSeekTolerance;
  })) << "at " << session_.Position();
  float fraction = -1;
  EXPECT_EQ(engine()->mediaGetPositionPercentage("p", &fraction), kOk);
  const double duration = static_cast<double>(session_.Duration());
  EXPECT_NEAR(fraction * duration, seek.expected_ms, kSeekTolerance);
}

INSTANTIATE_TEST_SUITE_P(Targets, PlayerSeek, ::testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

// Right after Playing, and again once the sound has started: on a machine
// without a sound device that is after the player moved its sound to an
// output without one, which reports no volume or mute of its own.
TEST_F(PlayerTransport, VolumeMuteAndRateTakeEffectOrAreRefused) {
  for (const int32_t level : {50, 30}) {
    SCOPED_TRACE(level == 50 ? "right after Playing" : "once the sound has started");
    if (level == 30) {
      ASSERT_TRUE(session_.WaitForPosition([](uint64_t p) { return p >= 1000; }));
    }
    EXPECT_EQ(engine()->mediaSetVolume("p", level), kOk);
    int32_t volume = -1;
    EXPECT_TRUE(session_.handler().WaitUntil([&](const auto&) {
      return engine()->mediaGetVolume("p", &volume) == kOk && volume == level;
    })) << volume;
    // libvlc refuses negative volumes.
    EXPECT_EQ(engine()->mediaSetVolume("p", -5), kPlayerNotFound);

    EXPECT_EQ(engine()->mediaMute("p", true), kOk);
    bool mute = false;
    EXPECT_TRUE(session_.handler().WaitUntil([&](const auto&) {
      return engine()->mediaGetMute("p", &mute) == kOk && mute;
    }));
    EXPECT_EQ(engine()->mediaMute("p", false), kOk);
    EXPECT_TRUE(session_.handler().WaitUntil([&](const auto&) {
      return engine()->mediaGetMute("p", &mute) == kOk && !mute;
    }));

    EXPECT_EQ(engine()->mediaSetRate("p", 2.0f), kOk);
    float rate = 0;
    EXPECT_EQ(engine()->mediaGetRate("p", &rate), kOk);
    EXPECT_FLOAT_EQ(rate, 2.0f);
    EXPECT_EQ(engine()->mediaSetRate("p", 1.0f), kOk);
    EXPECT_EQ(engine()->mediaGetRate("p", &rate), kOk);
    EXPECT_FLOAT_EQ(rate, 1.0f);
  }
}

TEST(PlayerTransportOpen, MuteAtOpenOnlyWithAValidRecord) {
  for (bool valid : {false, true}) {
    SCOPED_TRACE(valid);
    PlayerSession session;
    OpenParam param{};
    param.valid = valid;
    param.mute = true;
    ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3, true), kOpenPlay, param));
    bool mute = !valid;
    EXPECT_TRUE(session.handler().WaitUntil([&](const auto&) {
      return session.engine()->mediaGetMute("p", &mute) == kOk && mute == valid;
    })) << "mute " << mute;
  }
}

}  // namespace
