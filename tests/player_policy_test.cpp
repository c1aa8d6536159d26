// Loops of the whole media, play ranges and the rule for early ends, with
// real media playing in real time into a window.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include <vlc/vlc.h>

#include "player/vlc_media_player.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::PlayerSession;

namespace {

// Seeks land a frame or two early on MP4 and a pause takes a frame or two
// to settle: 40 ms per frame.
constexpr double kLandingTolerance = 160.0;

size_t CountIndex(const qora_test::RecordingHandler& handler, int64_t index) {
  size_t n = 0;
  for (const HandlerCall& call : handler.CallsOf(HandlerCall::kFrameIndexChanged))
    if (call.a == index) ++n;
  return n;
}

TEST(PlayerLoop, LoopCountTwoPlaysTwiceThenHoldsTheLastPicture) {
  PlayerSession session;
  auto& handler = session.handler();
  ASSERT_EQ(session.Open(qora_test::BarsMp4(2)), kOk);
  ASSERT_EQ(session.engine()->mediaSetLoopCount("p", 2), kOk);

  // 50 frames: the last one is announced once the second play has ended.
  ASSERT_TRUE(handler.WaitUntil([&](const auto&) { return CountIndex(handler, 50) > 0; },
                                std::chrono::seconds(30)));
  EXPECT_EQ(handler.CountEvent(kEventEnded), 2u);
  EXPECT_EQ(handler.CountState(kStateOpening), 2u);
  EXPECT_EQ(handler.Count(HandlerCall::kAutoRepeatPlay), 1u);
  EXPECT_EQ(CountIndex(handler, 50), 1u);

  // Nothing starts a third play, and the window keeps the last picture.
  EXPECT_FALSE(handler.WaitForState(kStateOpening, 3, std::chrono::milliseconds(1500)));
  int shown = -1;
  EXPECT_TRUE(session.window()->WaitForGrab([&](const QImage& grab) {
    shown = qora_test::DecodeFrameNumber(grab);
    return shown >= 47;
  })) << "shows frame " << shown;
  const int32_t state = session.State();
  EXPECT_TRUE(state == kStateEnded || state == kStateStopped) << state;
}

TEST(PlayerLoop, DefaultCountPlaysOnceWithoutRepeat) {
  PlayerSession session;
  auto& handler = session.handler();
  ASSERT_EQ(session.Open(qora_test::BarsMp4(2)), kOk);
  ASSERT_TRUE(handler.WaitUntil([&](const auto&) { return CountIndex(handler, 50) > 0; },
                                std::chrono::seconds(30)));
  EXPECT_EQ(handler.CountEvent(kEventEnded), 1u);
  EXPECT_EQ(handler.CountState(kStateOpening), 1u);
  EXPECT_EQ(handler.Count(HandlerCall::kAutoRepeatPlay), 0u);
}

// A host whose handler is slow as the media nears its end makes the
// player's loop late for libvlc's end report, a second late on a loaded
// machine: the list player must still start the media again exactly as the
// loop count says, and the host be told the end's true time.
class SlowNearTheEnd : public qora_test::RecordingHandler {
 public:
  void onPositionChanged(const char* player_uuid, uint64_t position) override {
    RecordingHandler::onPositionChanged(player_uuid, position);
    if (position >= 1500) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
};

TEST(PlayerLoop, ALateLoopStillPlaysTheCountedTimes) {
  for (const int32_t loops : {1, 2}) {
    SCOPED_TRACE(loops);
    qora_test::XvfbDisplay display;
    qora_test::TestWindow window(display);
    SlowNearTheEnd handler;
    auto player = std::make_shared<VlcMediaPlayer>(
        "p", static_cast<NativeWindow>(window.WindowId()), &handler, false);
    player->SetLoopCount(loops);
    OpenParam none{};
    ASSERT_TRUE(player->Open(qora_test::BarsMp4(2).c_str(), kOpenPlay, &none));
    ASSERT_TRUE(handler.WaitForState(kStateEnded, static_cast<size_t>(loops),
                                     std::chrono::seconds(30)));
    EXPECT_FALSE(handler.WaitForState(kStateOpening, static_cast<size_t>(loops) + 1,
                                      std::chrono::milliseconds(2500)))
        << "started again after its last play";
    EXPECT_EQ(static_cast<size_t>(loops), handler.CountState(kStateEnded));
    EXPECT_EQ(static_cast<size_t>(loops), handler.CountState(kStateOpening));
  }
}

// An end report far from the length is not an end: libvlc sends such
// reports for broken streams. Driven on the player, because real media
// only ends near its length.
// A real player paused at `at` ms of a 3000 ms bars clip, in a window, and
// libvlc's end report handed to it directly.
struct PausedClip {
  explicit PausedClip(uint64_t at) : window(display) {
    player = std::make_shared<VlcMediaPlayer>(
        "p", static_cast<NativeWindow>(window.WindowId()), &handler, false);
    OpenParam param{};
    param.valid = true;
    param.from_position = at;
    paused = player->Open(qora_test::BarsMp4(3).c_str(), kOpenPauseAtPosition, &param) &&
             handler.WaitForState(kStatePaused) && handler.WaitUntil([&](const auto&) {
               return std::fabs(static_cast<double>(player->GetTime()) - at) <
                      kLandingTolerance;
             });
    handler.Clear();
  }
  void ReportEnd() {
    libvlc_event_t end{};
    end.type = libvlc_MediaPlayerEndReached;
    VlcMediaPlayer::VlcEvents(&end, player.get());
    // The player's loop handles the report before a later call returns.
    player->GetTime();
  }

  qora_test::XvfbDisplay display;
  qora_test::TestWindow window;
  qora_test::RecordingHandler handler;
  std::shared_ptr<VlcMediaPlayer> player;
  bool paused = false;
};

TEST(PlayerEndRule, EndsMoreThan2000MsShortAreIgnored) {
  struct Row {
    uint64_t paused_at;  // ms of a 3000 ms clip
    bool accepted;
  };
  const Row rows[] = {{500, false}, {2500, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.paused_at);
    PausedClip clip(row.paused_at);
    ASSERT_TRUE(clip.paused);
    clip.ReportEnd();
    // Time and position changes may come in between; the end report gives
    // exactly one of these two codes.
    EXPECT_EQ(clip.handler.CountEvent(kEventEnded), row.accepted ? 1u : 0u);
    EXPECT_EQ(clip.handler.CountEvent(kEventOther), row.accepted ? 0u : 1u);
    EXPECT_EQ(clip.handler.CountState(kStateEnded), row.accepted ? 1u : 0u);
  }
}

// An unplayable or cut file reports an early end at every restart; the
// third early end in a row, with nothing played in between, is its end.
TEST(PlayerEndRule, ThirdEarlyEndInARowIsTheEnd) {
  PausedClip clip(500);
  ASSERT_TRUE(clip.paused);
  for (size_t expected_others : {1u, 2u}) {
    clip.ReportEnd();
    EXPECT_EQ(clip.handler.CountEvent(kEventOther), expected_others);
    EXPECT_EQ(clip.handler.CountState(kStateEnded), 0u);
  }
  clip.ReportEnd();
  EXPECT_EQ(clip.handler.CountEvent(kEventEnded), 1u);
  EXPECT_EQ(clip.handler.CountState(kStateEnded), 1u);
}

struct RangeCase {
  const char* name;
  PlayMode mode;
  uint64_t start, end;  // end 0: the media's length, read at run time
  int32_t loop_count;
  size_t repeats;   // onAutoRepeatPlay
  bool finished;    // onCustomPlayFinished
};

const RangeCase kRanges[] = {
    {"once", kPlayRangeOnce, 500, 1500, 1, 0, false},
    {"loop_default_count", kPlayRangeLoop, 500, 1500, 1, 0, true},
    {"loop_three_times", kPlayRangeLoop, 1000, 1600, 3, 2, true},
    {"once_keep_position", kPlayRangeOnceKeepPosition, 0, 1200, 1, 0, false},
    {"loop_keep_position", kPlayRangeLoopKeepPosition, 0, 1200, 2, 1, true},
    // Ending at the length: the last 400 ms count as the end, so the range
    // finishes even when no time change reaches the length itself.
    {"loop_to_the_end", kPlayRangeLoop, 2000, 0, 1, 0, true},
};

class PlayerRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PlayerRange, PlaysTheRangeAndStopsAtItsEnd) {
  const RangeCase& c = GetParam();
  PlayerSession session;
  auto& handler = session.handler();
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3)));
  ASSERT_TRUE(handler.WaitUntil([&](const auto&) { return session.Duration() > 0; }));
  const uint64_t end = c.end ? c.end : session.Duration();
  ASSERT_EQ(session.engine()->mediaSetLoopCount("p", c.loop_count), kOk);
  handler.Clear();

  PlayParam range{true, c.start, end};
  ASSERT_EQ(session.engine()->mediaPlayWithCustomPolicy("p", c.mode, &range), kOk);
  PlayParam stored{};
  EXPECT_EQ(session.engine()->mediaGetPlayParam("p", &stored), kOk);
  EXPECT_TRUE(stored.valid);
  EXPECT_EQ(stored.start_position, c.start);
  EXPECT_EQ(stored.end_position, end);

  if (c.finished) {
    ASSERT_TRUE(handler.WaitForCount(HandlerCall::kCustomPlayFinished, 1,
                                     std::chrono::seconds(30)));
    const HandlerCall finished = handler.CallsOf(HandlerCall::kCustomPlayFinished)[0];
    EXPECT_EQ(finished.a, static_cast<int64_t>(c.start));
    EXPECT_EQ(finished.b, static_cast<int64_t>(end));
  }
  if (c.end != 0) {
    ASSERT_TRUE(session.WaitForPlayerState(kStatePaused));
    EXPECT_NEAR(static_cast<double>(session.Position()), static_cast<double>(end),
                kLandingTolerance);
  }
  EXPECT_EQ(handler.Count(HandlerCall::kAutoRepeatPlay), c.repeats);
  EXPECT_EQ(handler.Count(HandlerCall::kCustomPlayFinished), c.finished ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlayerRange, ::testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A keep-position mode started inside the range does not seek back to its
// start; outside it, it does.
TEST(PlayerRangeStart, KeepPositionModesSeekOnlyFromOutside) {
  PlayerSession session;
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3)));
  ASSERT_TRUE(session.WaitForPosition([](uint64_t p) { return p >= 800; }));
  ASSERT_EQ(session.engine()->mediaPause("p", -1, false), kOk);
  ASSERT_TRUE(session.WaitForPlayerState(kStatePaused));
  const uint64_t inside = session.Position();

  PlayParam range{true, 200, 2800};
  ASSERT_EQ(session.engine()->mediaPlayWithCustomPolicy("p", kPlayRangeOnceKeepPosition, &range),
            kOk);
  EXPECT_TRUE(session.WaitForPosition([&](uint64_t p) { return p > inside; }));

  ASSERT_EQ(session.engine()->mediaPause("p", -1, false), kOk);
  ASSERT_TRUE(session.WaitForPlayerState(kStatePaused));
  PlayParam later{true, 2000, 2800};
  ASSERT_EQ(session.engine()->mediaPlayWithCustomPolicy("p", kPlayRangeOnceKeepPosition, &later),
            kOk);
  EXPECT_TRUE(session.WaitForPosition([](uint64_t p) { return p >= 1900; }));
}

}  // namespace
