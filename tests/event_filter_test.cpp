// Which event codes reach the host's onPlayerEvent with the player's event
// filter off and on, over one whole play of a real clip.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "player/vlc_media_player.h"
#include "support/media_clips.h"
#include "support/player_session.h"
#include "support/recording_handler.h"
#include "support/xvfb.h"

using namespace qora;
using qora_test::HandlerCall;

namespace {

struct FilterCase {
  const char* name;
  bool filter_events;
  std::vector<int32_t> codes;    // given to AddFilterEvents
  std::set<int32_t> must_reach;  // codes the host must hear
  bool only_those;               // and no others
};

const FilterCase kCases[] = {
    {"off", false, {}, {kEventOpening, kEventPlaying, kEventEnded, kEventTimeChanged}, false},
    {"on_empty", true, {}, {}, true},
    {"on_playing_and_ended", true, {kEventPlaying, kEventEnded, kEventPlaying},
     {kEventPlaying, kEventEnded}, true},
};

class EventFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(EventFilter, OnlyChosenCodesReachTheHost) {
  const FilterCase& c = GetParam();
  qora_test::XvfbDisplay display;
  qora_test::TestWindow window(display);
  qora_test::RecordingHandler handler;
  auto player = std::make_shared<VlcMediaPlayer>(
      "p", static_cast<NativeWindow>(window.WindowId()), &handler, c.filter_events);
  player->AddFilterEvents(c.codes);
  OpenParam param{};
  ASSERT_TRUE(player->Open(qora_test::BarsMp4(2).c_str(), kOpenPlay, &param));
  // The state of an accepted end arrives whatever the filter says.
  ASSERT_TRUE(handler.WaitForState(kStateEnded));
  if (c.must_reach.count(kEventEnded)) {
    ASSERT_TRUE(handler.WaitForEvent(kEventEnded));
  }

  std::set<int32_t> reached;
  for (const HandlerCall& call : handler.CallsOf(HandlerCall::kPlayerEvent))
    reached.insert(static_cast<int32_t>(call.a));
  for (int32_t code : c.must_reach) EXPECT_EQ(reached.count(code), 1u) << code;
  if (c.only_those) {
    EXPECT_EQ(reached, c.must_reach);
  }
  // Everything else still arrives.
  EXPECT_GE(handler.CountState(kStatePlaying), 1u);
  EXPECT_GE(handler.Count(HandlerCall::kPositionChanged), 1u);
}

INSTANTIATE_TEST_SUITE_P(Filters, EventFilter, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The open's filter_events reaches the player: with no code chosen (the
// engine never chooses any) the host hears no onPlayerEvent.
TEST(EventFilterOpen, FilterFromTheOpenRecord) {
  qora_test::PlayerSession session;
  OpenParam param{};
  param.filter_events = true;
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(2), kOpenPlay, param));
  ASSERT_TRUE(session.handler().WaitForState(kStateEnded));
  EXPECT_EQ(session.handler().Count(HandlerCall::kPlayerEvent), 0u);
}

}  // namespace
