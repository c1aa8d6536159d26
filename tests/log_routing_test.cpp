// libvlc's log messages: formatted and written at critical level, or
// consumed when privately tagged; frame-timestamp lines bound to players by
// their log context and fed to the players' frame tracking. The players are
// real ones on the real libvlc instance (without media for the routing
// rules, playing a bars clip for the end-to-end check).
#include <gtest/gtest.h>

#include <vlc_common.h>
#include <vlc_messages.h>

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "logging/log_settings.h"
#include "monitor/log_routing.h"
#include "monitor/log_tags.h"
#include "monitor/player_ctx_list.h"
#include "player/vlc_media_player.h"
#include "support/frame_number.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "vlc_modules/frame_stamp.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::LogCapture;
using qora_test::RecordingHandler;

namespace {

const std::string kTag = kFrameTimestampTag;

void CallLogCallback(int level, const libvlc_log_t* context, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VlcLogCallback(nullptr, level, context, format, arguments);
  va_end(arguments);
}

// The lines this system wrote about libvlc's messages and the log-context
// list, in order; libvlc's own chatter (it logs through the same callback)
// is left out.
std::vector<std::string> RoutingLines(const LogCapture& capture, const std::string& marker) {
  std::vector<std::string> lines;
  for (const std::string& text : capture.Texts())
    if (text.rfind("PlayerCtxList:", 0) == 0 || text.find(marker) != std::string::npos)
      lines.push_back(text);
  return lines;
}

vlc_log_t BaseContext() {
  return vlc_log_t{0x1234, "filter", "qora_frame_stamp", nullptr, "frame_stamp.c", 57,
                   "Filter", 4242};
}

const libvlc_log_t* AsLibvlc(const vlc_log_t& context) { return &context; }

// One real player without media, known to the list as its tests need.
struct Player {
  explicit Player(const char* uuid, bool filter_events = false)
      : player(std::make_unique<VlcMediaPlayer>(uuid, 0, &handler, filter_events)) {}
  // Routed stamps are handed to the player's loop: a call made after them
  // returns once the loop has handled them.
  std::vector<HandlerCall> Frames() const {
    player->GetNotifiedFrameIndex();
    return handler.CallsOf(HandlerCall::kFrameIndexChanged);
  }
  RecordingHandler handler;
  std::unique_ptr<VlcMediaPlayer> player;  // its destructor leaves the list
};

struct FormatCase {
  const char* name;
  int level;
  std::string text;      // formatted with "%s"
  std::string expected;  // the critical line, empty when consumed
};

TEST(VlcLogCallback, WritesUntaggedLinesAtCriticalLevelAndConsumesTaggedOnes) {
  const std::string long_text = "m" + std::string(4999, 'x');
  const std::string cut_text = "m" + std::string(3999, 'x');
  // A tag ending after the 4000th character is cut and not found (here even
  // the private tag is cut: "[Zorvik" remains); one ending at it is found.
  const std::string tag_cut = "t" + std::string(3992, 'y') + kTag;
  const std::string tag_whole = "t" + std::string(3999 - kTag.size(), 'y') + kTag;
  const FormatCase cases[] = {
      {"plain", 3, "tplain line", "[VLC][ 3 ]  tplain line"},
      {"debug", 0, "tdebug", "[VLC][ 0 ]  tdebug"},
      {"private tag", 4, "t[Zorvikan] own line", ""},
      {"cut to 4000", 2, long_text, "[VLC][ 2 ]  " + cut_text},
      {"tag beyond 4000", 0, tag_cut, "[VLC][ 0 ]  " + tag_cut.substr(0, 4000)},
      {"tag within 4000", 0, tag_whole, ""},
      // libvlc repeats host-given paths: their line breaks are escaped.
      {"line break", 4, "tcannot open file /a\r\n[API] b", "[VLC][ 4 ]  tcannot open file /a\\r\\n[API] b"},
  };
  for (const FormatCase& row : cases) {
    SCOPED_TRACE(row.name);
    LogCapture capture;
    const vlc_log_t context = BaseContext();
    CallLogCallback(row.level, AsLibvlc(context), "%s", row.text.c_str());
    std::vector<std::string> written;
    for (const qora_test::CapturedMessage& message : capture.Messages())
      if (message.text.find(row.text.substr(0, 12)) != std::string::npos) {
        EXPECT_EQ(QtCriticalMsg, message.type);
        written.push_back(message.text);
      }
    EXPECT_EQ(row.expected.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{row.expected},
              written);
  }
}

TEST(VlcLogCallback, EmptyTextIsWrittenAndNotConsumed) {
  EXPECT_FALSE(ProcessVlcLogLine(nullptr, ""));
  LogCapture capture;
  CallLogCallback(3, nullptr, "%s", "");
  const auto texts = capture.Texts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "[VLC][ 3 ]  "));
}

// The frame on screen must not depend on the log level: with logging off
// nothing is written, but frame timestamps still reach their player.
TEST(VlcLogCallback, LoggingOffWritesNothingAndStillTellsFrames) {
  Player a("a");
  PlayerCtxList::Instance().AddPlayer(a.player.get());
  LogCapture capture;
  LogSettings::Instance().SetLevel(7);
  const vlc_log_t context = BaseContext();
  CallLogCallback(0, AsLibvlc(context), "%s%d", kFrameTimestampTag, 40);
  CallLogCallback(3, AsLibvlc(context), "%s", "toff line");
  CallLogCallback(0, AsLibvlc(context), "%s%d", kFrameTimestampTag, 80);
  LogSettings::Instance().SetLevel(3);
  for (const std::string& text : capture.Texts())
    EXPECT_EQ(std::string::npos, text.find("toff line")) << text;
  const auto frames = a.Frames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(1, frames[0].a);
  EXPECT_EQ(2, frames[1].a);
}

TEST(ProcessVlcLogLine, BindsTheFirstTaggedLineAndRoutesItsContext) {
  Player a("a");
  LogCapture capture;
  PlayerCtxList::Instance().AddPlayer(a.player.get());
  const vlc_log_t context = BaseContext();
  EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), (kTag + "40").c_str()));
  EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), (kTag + "80").c_str()));
  EXPECT_EQ((std::vector<std::string>{
                "PlayerCtxList: add player to ctx container, player uuid:  a player total count= 1",
                "PlayerCtxList: player dose not bind any log ctx, player uuid:  a index: 0",
                "PlayerCtxList: new ctx bind to player,  player uuid:  a ctx object id: 4660",
            }),
            RoutingLines(capture, "[VLC]["));
  const auto frames = a.Frames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(1, frames[0].a);
  EXPECT_EQ(40, frames[0].b);
  EXPECT_EQ(2, frames[1].a);
  EXPECT_EQ(80, frames[1].b);
}

// A bound context matches only a context equal in all eight fields; texts
// compare by content, and a null text equals only a null text.
TEST(ProcessVlcLogLine, ContextsMatchOnAllEightFields) {
  struct Case {
    const char* name;
    std::function<void(vlc_log_t&)> change;
    bool routed;
  };
  static char same_module[] = "qora_frame_stamp";  // same text, other storage
  const Case cases[] = {
      {"equal copy", [](vlc_log_t& c) { c.psz_module = same_module; }, true},
      {"object id", [](vlc_log_t& c) { c.i_object_id = 0x1235; }, false},
      {"object type", [](vlc_log_t& c) { c.psz_object_type = "decoder"; }, false},
      {"object type null", [](vlc_log_t& c) { c.psz_object_type = nullptr; }, false},
      {"module", [](vlc_log_t& c) { c.psz_module = "qora_frame_stamq"; }, false},
      {"header non-null", [](vlc_log_t& c) { c.psz_header = ""; }, false},
      {"file", [](vlc_log_t& c) { c.file = "other.c"; }, false},
      {"line", [](vlc_log_t& c) { c.line = 58; }, false},
      {"function", [](vlc_log_t& c) { c.func = "Open"; }, false},
      {"function null", [](vlc_log_t& c) { c.func = nullptr; }, false},
      {"thread id", [](vlc_log_t& c) { c.tid = 4243; }, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Player a("a");
    PlayerCtxList::Instance().AddPlayer(a.player.get());
    const vlc_log_t bound = BaseContext();
    ASSERT_TRUE(ProcessVlcLogLine(AsLibvlc(bound), (kTag + "0").c_str()));
    vlc_log_t other = BaseContext();
    row.change(other);
    LogCapture capture;
    EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(other), (kTag + "40").c_str()));
    EXPECT_EQ(row.routed ? 2u : 1u, a.Frames().size());
    EXPECT_EQ(std::vector<std::string>{}, RoutingLines(capture, "[VLC]["))
        << "a line of no player is dropped silently";
  }
}

// What follows the tag is the timestamp; the host receives it with the
// first index.
TEST(ProcessVlcLogLine, ReadsTheTimestampAfterTheTag) {
  const struct {
    std::string text;
    int64_t timestamp;
  } cases[] = {
      {kTag + "40", 40},
      {kTag + "  -120 rest", -120},
      {kTag + kTag + "7", 7},
      {kTag + "12345678901234", 12345678901234},
      {kTag, 0},
      {"before " + kTag + "40", 0},
      {"99 " + kTag + "40", 99},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    Player a("a");
    PlayerCtxList::Instance().AddPlayer(a.player.get());
    const vlc_log_t context = BaseContext();
    EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), row.text.c_str()));
    const auto frames = a.Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(1, frames[0].a);
    EXPECT_EQ(row.timestamp, frames[0].b);
  }
}

TEST(ProcessVlcLogLine, UntaggedAndPrivateLines) {
  Player a("a");
  PlayerCtxList::Instance().AddPlayer(a.player.get());
  const vlc_log_t context = BaseContext();
  EXPECT_FALSE(ProcessVlcLogLine(AsLibvlc(context), "plain"));
  EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), "x [Zorvikan] y"));
  EXPECT_FALSE(ProcessVlcLogLine(AsLibvlc(context), "[zorvikan] other case"));
  EXPECT_TRUE(a.Frames().empty());
  // Still unbound.
  EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), (kTag + "0").c_str()));
  EXPECT_EQ(1u, a.Frames().size());
}

TEST(ProcessVlcLogLine, FirstTaggedLineGoesToTheEarliestUnboundPlayer) {
  Player a("a");
  Player b("b");
  PlayerCtxList::Instance().AddPlayer(a.player.get());
  PlayerCtxList::Instance().AddPlayer(b.player.get());
  vlc_log_t of_b = BaseContext();
  of_b.i_object_id = 0xb;
  vlc_log_t of_a = BaseContext();
  of_a.i_object_id = 0xa;
  LogCapture capture;
  ProcessVlcLogLine(AsLibvlc(of_b), (kTag + "0").c_str());
  ProcessVlcLogLine(AsLibvlc(of_a), (kTag + "0").c_str());
  ProcessVlcLogLine(AsLibvlc(of_b), (kTag + "40").c_str());
  EXPECT_EQ((std::vector<std::string>{
                "PlayerCtxList: player dose not bind any log ctx, player uuid:  a index: 0",
                "PlayerCtxList: new ctx bind to player,  player uuid:  a ctx object id: 11",
                "PlayerCtxList: player dose not bind any log ctx, player uuid:  b index: 1",
                "PlayerCtxList: new ctx bind to player,  player uuid:  b ctx object id: 10",
            }),
            RoutingLines(capture, "[VLC]["));
  EXPECT_EQ(2u, a.Frames().size()) << "0 and 40 from b's context";
  EXPECT_EQ(1u, b.Frames().size());
}

TEST(PlayerCtxList, AddRemoveAndRebind) {
  Player a("a");
  Player b("b");
  PlayerCtxList& list = PlayerCtxList::Instance();
  LogCapture capture;
  list.AddPlayer(a.player.get());
  list.AddPlayer(b.player.get());
  const vlc_log_t first = BaseContext();
  ProcessVlcLogLine(AsLibvlc(first), (kTag + "0").c_str());
  capture.Clear();

  // Adding again writes nothing, keeps the count and unbinds: another
  // context binds to a now.
  list.AddPlayer(a.player.get());
  EXPECT_EQ(std::vector<std::string>{}, RoutingLines(capture, "[VLC]["));
  vlc_log_t second = BaseContext();
  second.line = 99;
  ProcessVlcLogLine(AsLibvlc(second), (kTag + "40").c_str());
  EXPECT_EQ(2u, a.Frames().size());
  EXPECT_TRUE(b.Frames().empty());
  ProcessVlcLogLine(AsLibvlc(first), (kTag + "80").c_str());
  EXPECT_EQ(1u, b.Frames().size()) << "the old context is free for b";
  capture.Clear();

  list.RemovePlayer(nullptr);
  list.RemovePlayer(a.player.get());
  list.RemovePlayer(a.player.get());
  EXPECT_EQ((std::vector<std::string>{
                "PlayerCtxList: unbind log callback context to player, player uuid:  a ctx object "
                "id: 4660",
                "PlayerCtxList: remove player from ctx container, player uuid:  a player total "
                "count= 1",
            }),
            RoutingLines(capture, "[VLC]["));
  // a's context now matches nothing: dropped.
  ProcessVlcLogLine(AsLibvlc(second), (kTag + "120").c_str());
  EXPECT_EQ(2u, a.Frames().size());
  capture.Clear();

  // An unbound player leaves with the one line; the destructor leaves too.
  list.AddPlayer(a.player.get());
  list.RemovePlayer(a.player.get());
  b.player.reset();
  EXPECT_EQ((std::vector<std::string>{
                "PlayerCtxList: add player to ctx container, player uuid:  a player total "
                "count= 2",
                "PlayerCtxList: remove player from ctx container, player uuid:  a player total "
                "count= 1",
                "PlayerCtxList: unbind log callback context to player, player uuid:  b ctx object "
                "id: 4660",
                "PlayerCtxList: remove player from ctx container, player uuid:  b player total "
                "count= 0",
            }),
            RoutingLines(capture, "[VLC]["));
}

TEST(ProcessVlcLogLine, FilteredPlayerIsBoundButReadsNoTimestamp) {
  Player a("a", /*filter_events=*/true);
  Player b("b");
  PlayerCtxList::Instance().AddPlayer(a.player.get());
  PlayerCtxList::Instance().AddPlayer(b.player.get());
  const vlc_log_t context = BaseContext();
  EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), (kTag + "0").c_str()));
  EXPECT_TRUE(ProcessVlcLogLine(AsLibvlc(context), (kTag + "40").c_str()));
  EXPECT_TRUE(a.Frames().empty());
  EXPECT_TRUE(b.Frames().empty()) << "the context stays a's";
}

// The real thing: a bars clip played with memory capture, the frame-stamp
// filter writing one tagged line per picture into libvlc's log from the
// video output thread. The host is told the frame numbers of the pictures
// it is handed.
// The same at every log level the host may set: 3 (info) and 7 (off).
class LogRoutingEndToEnd : public ::testing::TestWithParam<int32_t> {};

TEST_P(LogRoutingEndToEnd, FrameIndexFollowsThePicturesShown) {
  qora_test::EnableFrameStampFilter();
  RecordingHandler handler;
  IMPEngine* engine = createQORAEngine();
  EngineConfig config{"qora_test", &handler, "", "", "", GetParam(), 0};
  ASSERT_EQ(kOk, engine->initialize(&config));
  OpenParam param{};
  param.fetch_frames = true;  // memory output: every frame reaches onVideoFrame
  param.fetched_frames_count = 0;
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("p", qora_test::BarsMp4(3).c_str(), nullptr,
                                                kOpenPlay, &param));
  EXPECT_TRUE(handler.WaitForEvent(kEventEnded));
  destroyQORAEngine(&engine);

  std::set<int> shown;  // 0-based frame numbers handed to the host
  for (const HandlerCall& call : handler.CallsOf(HandlerCall::kVideoFrame)) {
    const QImage picture(call.pixels.data(), int(call.a), int(call.b), QImage::Format_RGBA8888);
    shown.insert(qora_test::DecodeFrameNumber(picture));
  }
  const auto told = handler.CallsOf(HandlerCall::kFrameIndexChanged);
  ASSERT_GE(told.size(), 60u) << "most of the 75 frames are reported";
  // Stamps in the log carry no frame length: the route counts the first
  // picture shown as 1 and the second as 2, and from the third on reads each
  // picture's own index from its stamp. libvlc drops the first picture when
  // it comes late (a loaded machine); only then do the first two differ from
  // the frames in the pixels.
  const bool first_shown = told.front().b == 0;
  int previous = 0;
  for (size_t i = 0; i < told.size(); ++i) {
    const HandlerCall& call = told[i];
    SCOPED_TRACE("index " + std::to_string(call.a));
    EXPECT_GT(call.a, previous) << "a played media only moves forward";
    previous = int(call.a);
    if (i < 2) {
      EXPECT_EQ(int64_t(i) + 1, call.a);
      if (!first_shown) continue;
    }
    EXPECT_EQ((call.a - 1) * qora_test::kStampPerFrame, call.b);
    EXPECT_EQ(1u, shown.count(int(call.a) - 1)) << "a frame the host was really handed";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LogRoutingEndToEnd, ::testing::Values(3, 7),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "level_" + std::to_string(info.param);
                         });

// libvlc's log callback belongs to the instance, not to the player that
// happened to create it: once the first player is stopped, the others are
// still told their frames, each its own.
TEST(LogRoutingSeveralPlayers, StoppingTheFirstPlayerLeavesTheOthersTold) {
  qora_test::EnableFrameStampFilter();
  RecordingHandler handler;
  IMPEngine* engine = createQORAEngine();
  EngineConfig config{"qora_test", &handler, "", "", "", 3, 0};
  ASSERT_EQ(kOk, engine->initialize(&config));
  const std::string clip = qora_test::BarsMp4(10);
  const char* const names[] = {"first", "second", "third"};
  auto told = [&](const std::string& name) {
    std::vector<int64_t> indices;
    for (const HandlerCall& call : handler.CallsOf(HandlerCall::kFrameIndexChanged))
      if (call.player_uuid == name) indices.push_back(call.a);
    return indices;
  };
  // One after the other: the log route binds a player to the first stamps
  // that no player has claimed yet.
  for (const char* name : names) {
    OpenParam param{};
    param.fetch_frames = true;  // memory output: headless and paced in real time
    param.fetched_frames_count = 0;
    ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(name, clip.c_str(), nullptr, kOpenPlay, &param));
    ASSERT_TRUE(handler.WaitUntil([&](const auto&) { return told(name).size() >= 10; }))
        << name << " was never told its frames";
  }
  ASSERT_EQ(kOk, engine->mediaStop("first"));
  const size_t second_before = told("second").size();
  const size_t third_before = told("third").size();
  EXPECT_TRUE(handler.WaitUntil([&](const auto&) {
    return told("second").size() >= second_before + 25 && told("third").size() >= third_before + 25;
  })) << "second: " << told("second").size() - second_before
      << ", third: " << told("third").size() - third_before << " frames told after the stop";
  int32_t frame = 0;
  EXPECT_EQ(kOk, engine->mediaGetCurRenderFrameIndex("second", &frame));
  EXPECT_GT(frame, told("second")[second_before]);
  destroyQORAEngine(&engine);
  // Each player was told a forward-moving sequence of its own media's frames.
  for (const char* name : {"second", "third"}) {
    SCOPED_TRACE(name);
    const std::vector<int64_t> indices = told(name);
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
  }
}

}  // namespace
