// Opening media through the engine with real libvlc: what the host hears,
// what the engine registers, and media that is not what its name says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::PlayerSession;

namespace {

TEST(PlayerOpen, HostSeesOpeningThenPlayingAndTheMediaFigures) {
  PlayerSession session;
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3)));
  auto& handler = session.handler();

  const std::vector<int32_t> states = handler.States();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), kStateOpening);
  EXPECT_LT(std::find(states.begin(), states.end(), kStateOpening) - states.begin(),
            std::find(states.begin(), states.end(), kStatePlaying) - states.begin());
  for (const HandlerCall& call : handler.CallsOf(HandlerCall::kStateChanged)) {
    EXPECT_EQ(call.player_uuid, "p");
    EXPECT_EQ(call.b, 0) << "state " << call.a;
  }
  EXPECT_GE(handler.CountEvent(kEventOpening), 1u);
  // The state comes first, the event code right after it.
  EXPECT_TRUE(handler.WaitForEvent(kEventPlaying));
  for (const HandlerCall& call : handler.CallsOf(HandlerCall::kPlayerEvent))
    EXPECT_EQ(call.text, "");

  // Time changes are reported twice each; positions come with a reading.
  ASSERT_TRUE(handler.WaitForEvent(kEventTimeChanged, 2));
  ASSERT_TRUE(handler.WaitForCount(HandlerCall::kPositionChanged, 1));
  EXPECT_EQ(handler.CountEvent(kEventTimeChanged) % 2, 0u);

  EXPECT_EQ(session.State(), kStatePlaying);
  // The length may become known a moment after the first Playing.
  EXPECT_TRUE(handler.WaitUntil([&](const auto&) { return session.Duration() > 0; }));
  EXPECT_NEAR(static_cast<double>(session.Duration()), 3000.0, 100.0);
  float fps = 0;
  EXPECT_EQ(session.engine()->mediaGetFps("p", &fps), kOk);
  EXPECT_FLOAT_EQ(fps, 25.0f);
  int32_t frames = 0;
  EXPECT_EQ(session.engine()->mediaGetFrameCount("p", &frames), kOk);
  EXPECT_EQ(frames, 75);
  uint32_t width = 0, height = 0;
  EXPECT_EQ(session.engine()->mediaGetVideoSize("p", &width, &height, 0), kOk);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
}

struct RefusedOpen {
  const char* name;
  const char* player_uuid;
  const char* url;
  ErrorCode expected;
};

const RefusedOpen kRefusedOpens[] = {
    {"empty location", "p", "", kPlayerNotFound},
    {"null location", "p", nullptr, kPlayerNotFound},
    {"empty player_uuid", "", "/tmp/x.mp4", kInvalidParam},
};

class PlayerOpenRefused : public ::testing::TestWithParam<RefusedOpen> {};

TEST_P(PlayerOpenRefused, RegistersNothing) {
  PlayerSession session(PlayerSession::kHeadless);
  const RefusedOpen& c = GetParam();
  OpenParam param{};
  EXPECT_EQ(session.engine()->openMediaURLWithCanvas(c.player_uuid, c.url, nullptr,
                                                     kOpenPlay, &param),
            c.expected);
  int32_t state = -1;
  EXPECT_EQ(session.engine()->mediaGetState(c.player_uuid, &state), kPlayerNotFound);
  EXPECT_TRUE(session.handler().Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Locations, PlayerOpenRefused, ::testing::ValuesIn(kRefusedOpens),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// libvlc only finds out while playing that such a file holds no media: it
// ends at once. In the list player's loop mode it would be restarted about
// every 10 ms for ever; the engine stops it after its one play.
TEST(PlayerOpen, MediaThatIsNotMediaEndsOnceAndStaysStopped) {
  for (const std::string& path : {qora_test::RandomBytesFile(), qora_test::ZeroByteFile()}) {
    SCOPED_TRACE(path);
    PlayerSession session(PlayerSession::kHeadless);
    const ErrorCode opened = session.Open(path);
    if (opened == kPlayerNotFound) continue;  // refused up front is fine too
    ASSERT_EQ(opened, kOk);
    auto& handler = session.handler();
    const bool settled =
        handler.WaitForState(kStateStopped) || handler.WaitForState(kStateError);
    ASSERT_TRUE(settled) << "no end for " << path;
    // Another play would open it again; give a restart every chance to show.
    EXPECT_FALSE(handler.WaitForState(kStateOpening, 2, std::chrono::milliseconds(1500)));
    EXPECT_EQ(handler.CountState(kStateOpening), 1u);
    // The engine stays usable.
    EXPECT_EQ(session.engine()->mediaStop("p"), kOk);
    handler.Clear();
    EXPECT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(2)));
  }
}

TEST(PlayerOpen, SecondOpenUnderTheSameNameKeepsTheFirstPlayer) {
  PlayerSession session;
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3)));
  // Counted from here: how often libvlc reports Opening for the first
  // player's own start is libvlc's business, not this test's.
  const size_t openings = session.handler().CountState(kStateOpening);
  EXPECT_EQ(session.Open(qora_test::BarsMp4(2)), kOk);
  EXPECT_NEAR(static_cast<double>(session.Duration()), 3000.0, 100.0);
  EXPECT_FALSE(session.handler().WaitForState(kStateOpening, openings + 1,
                                              std::chrono::milliseconds(500)));
}

TEST(PlayerOpen, RawHevcStreamPlays) {
  PlayerSession session;
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::RawHevc()));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(session.handler().WaitUntil([&](const auto&) {
    return session.engine()->mediaGetVideoSize("p", &width, &height, 0) == kOk &&
           width == 320u;
  }));
  EXPECT_EQ(height, 240u);
}

TEST(PlayerOpen, StopRemovesThePlayerAndFreesTheName) {
  PlayerSession session;
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3)));
  EXPECT_EQ(session.engine()->mediaStop("p"), kOk);
  EXPECT_TRUE(session.handler().WaitForState(kStateStopped));
  int32_t state = -1;
  EXPECT_EQ(session.engine()->mediaGetState("p", &state), kPlayerNotFound);
  EXPECT_EQ(session.engine()->mediaStop("p"), kPlayerNotFound);
  session.handler().Clear();
  EXPECT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(2)));
  EXPECT_NEAR(static_cast<double>(session.Duration()), 2000.0, 100.0);
}

}  // namespace
