// What the engine makes of a present player's answers: which results are
// looked at, how outputs are filled, the deep copy of track lists and the
// scaling of statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/engine.h"
#include "support/log_capture.h"
#include "support/scripted_player.h"

using namespace qora;
using qora_test::ScriptedPlayer;

namespace {

// Checks how the engine turns a player's answers into error codes and outputs, with a
// ScriptedPlayer registered in a real engine so that no media is needed. A table of ForwardCase
// rows runs each operation against a succeeding and a failing player and compares the code
// returned. The PresentPlayer tests script values on a player shared with the engine, call the
// engine, then read the outputs, the player's recorded calls or the captured log. They cover
// pausing with a seek, track lists and statistics. Two tests use an engine with no player, for
// releasing a hand-made list and for codec descriptions.
struct ForwardCase {
  const char* operation;
  ErrorCode when_player_succeeds;
  ErrorCode when_player_fails;
  // Runs against an engine whose only player is registered as "p". Being a function rather than a
  // bare code, a row can also check its outputs, and since it runs once for each scripted result,
  // such checks must hold for both.
  std::function<ErrorCode(QORAEngineImpl&)> call;
};

// The first group answers kOk even when the player fails, so a host cannot learn of the failure
// from the code. The arguments do not decide the answer: a volume of -3 gives kOk when the player
// accepts it, so judging that range is left to the player.
const ForwardCase kForwards[] = {
    // Results the engine ignores.
    {"mediaPlay", kOk, kOk, [](QORAEngineImpl& e) { return e.mediaPlay("p"); }},
    {"mediaPlayWithCustomPolicy", kOk, kOk,
     [](QORAEngineImpl& e) {
       PlayParam range{true, 1, 2};
       return e.mediaPlayWithCustomPolicy("p", kPlayRangeLoop, &range);
     }},
    {"mediaSetCustomPlayPolicy", kOk, kOk,
     [](QORAEngineImpl& e) {
       PlayParam range{true, 1, 2};
       return e.mediaSetCustomPlayPolicy("p", kPlayRangeOnce, &range);
     }},
    {"mediaPlayNextFrame", kOk, kOk, [](QORAEngineImpl& e) { return e.mediaPlayNextFrame("p"); }},
    {"mediaSetLoopCount", kOk, kOk, [](QORAEngineImpl& e) { return e.mediaSetLoopCount("p", -4); }},
    {"mediaGetMute", kOk, kOk,
     [](QORAEngineImpl& e) {
       bool mute = false;
       return e.mediaGetMute("p", &mute);
     }},
    {"mediaSetPosition", kOk, kOk, [](QORAEngineImpl& e) { return e.mediaSetPosition("p", 5); }},
    {"mediaSetPositionPercentage", kOk, kOk,
     [](QORAEngineImpl& e) { return e.mediaSetPositionPercentage("p", 0.25f); }},
    // Results that become kPlayerNotFound when false.
    {"mediaMute", kOk, kPlayerNotFound, [](QORAEngineImpl& e) { return e.mediaMute("p", true); }},
    {"mediaSetVolume", kOk, kPlayerNotFound, [](QORAEngineImpl& e) { return e.mediaSetVolume("p", -3); }},
    {"mediaSetRate", kOk, kPlayerNotFound, [](QORAEngineImpl& e) { return e.mediaSetRate("p", 2.0f); }},
    {"mediaTakeSnapshot", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) { return e.mediaTakeSnapshot("p", "/tmp/s.png", false, 0, 0, 3); }},
    {"mediaSetVideoAspectRatio", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) { return e.mediaSetVideoAspectRatio("p", "4:3"); }},
    {"mediaSetVideoCropGeometry", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) { return e.mediaSetVideoCropGeometry("p", nullptr); }},
    {"mediaSetVideoScale", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) { return e.mediaSetVideoScale("p", 1.0f); }},
    {"mediaUpdateVideoViewpoint", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) { return e.mediaUpdateVideoViewpoint("p", {1, 2, 3, 400}, false); }},
    {"mediaGetVideoSize", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) {
       // Both start at 7, which is neither the scripted 320 by 240 nor the 0 of a refusal, so an
       // output the engine did not write shows up in either run.
       uint32_t width = 7, height = 7;
       const ErrorCode code = e.mediaGetVideoSize("p", &width, &height, 9);
       // A refused size is written as 0 by 0, never left as it was.
       EXPECT_EQ(code == kOk ? 320u : 0u, width);
       EXPECT_EQ(code == kOk ? 240u : 0u, height);
       return code;
     }},
    {"mediaGetStats", kOk, kPlayerNotFound,
     [](QORAEngineImpl& e) {
       MediaStats stats{};
       return e.mediaGetStats("p", &stats);
     }},
};

class Forwarding : public ::testing::TestWithParam<ForwardCase> {};

// Runs one row twice, and only the player's scripted result differs between the runs, so a
// difference in the answer can come from nothing else.
TEST_P(Forwarding, MapsThePlayersAnswer) {
  for (bool succeeds : {true, false}) {
    // A new engine and player for each pass keep the failing run from seeing anything the
    // succeeding run left behind.
    QORAEngineImpl engine;
    auto player = std::make_shared<ScriptedPlayer>("p");
    player->result = succeeds;
    engine.InsertPlayer("p", player);
    EXPECT_EQ(succeeds ? GetParam().when_player_succeeds : GetParam().when_player_fails,
              GetParam().call(engine))
        << (succeeds ? "player succeeds" : "player fails");
    EXPECT_EQ(player, engine.FindPlayer("p")) << "a failing player stays registered";
  }
}

INSTANTIATE_TEST_SUITE_P(PlayerResults, Forwarding, ::testing::ValuesIn(kForwards),
                         [](const ::testing::TestParamInfo<ForwardCase>& info) {
                           // The operation doubles as the test's name, so it must be unique in the
                           // table and hold only letters, digits and underscores, as GoogleTest
                           // requires.
                           return std::string(info.param.operation);
                         });

// Gives each test its own engine with a player already registered as "p". Both sides hold the same
// object, so a value set on player_ after SetUp is what the engine reads on its next call.
class PresentPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = std::make_shared<ScriptedPlayer>("p");
    engine_.InsertPlayer("p", player_);
  }
  QORAEngineImpl engine_;
  std::shared_ptr<ScriptedPlayer> player_;
};

TEST_F(PresentPlayer, PassesArgumentsAndFillsOutputs) {
  player_->volume = -1;  // libvlc's "unknown" volume is passed on unchanged
  int32_t volume = 5;
  EXPECT_EQ(kOk, engine_.mediaGetVolume("p", &volume));
  EXPECT_EQ(-1, volume);

  uint64_t position = 0;
  EXPECT_EQ(kOk, engine_.mediaGetPosition("p", &position));
  EXPECT_EQ(1234u, position);

  float rate = 0, scale = 0;
  EXPECT_EQ(kOk, engine_.mediaGetRate("p", &rate));
  EXPECT_EQ(1.5f, rate);
  EXPECT_EQ(kOk, engine_.mediaGetVideoScale("p", &scale));
  EXPECT_EQ(0.5f, scale);

  PlayParam range{};
  EXPECT_EQ(kOk, engine_.mediaGetPlayParam("p", &range));
  EXPECT_TRUE(range.valid);
  EXPECT_EQ(10u, range.start_position);
  EXPECT_EQ(20u, range.end_position);

  EXPECT_STREQ("16:9", engine_.mediaGetVideoAspectRatio("p"));
  EXPECT_STREQ("100x100+0+0", engine_.mediaGetVideoCropGeometry("p"));

  // The output number moves from last to first place; play attaches nothing.
  EXPECT_EQ(kOk, engine_.mediaTakeSnapshot("p", "/tmp/s.png", true, 1, 2, 3));
  EXPECT_EQ(kOk, engine_.mediaPlay("p"));
  // Play is the last recorded call and the snapshot the one before it, hence size() - 2. A further
  // recorded call made by either operation would shift these positions and fail the test.
  const auto calls = player_->Calls();
  EXPECT_EQ("TakeSnapshot(3)", calls.at(calls.size() - 2));
  EXPECT_EQ("Play(0,0)", calls.back());
}

// An unknown mute state still answers kOk, so the code alone does not tell a caller whether the
// output was written. Starting from true makes both halves count: the failing call must keep it,
// and the later one must turn it to false.
TEST_F(PresentPlayer, GetMuteLeavesTheOutputWhenTheStateIsUnknown) {
  player_->result = false;
  bool mute = true;
  EXPECT_EQ(kOk, engine_.mediaGetMute("p", &mute));
  EXPECT_TRUE(mute);
  player_->result = true;
  player_->mute_state = false;
  EXPECT_EQ(kOk, engine_.mediaGetMute("p", &mute));
  EXPECT_FALSE(mute);
}

// A frame index counts from 1 and becomes a fraction of the whole clip. 10000 ms at 25 fps are 250
// frames, so frame 5 seeks to (5 - 1) / 250 = 0.016, and the rendered frame 126 to 125 / 250 =
// 0.5. With -1 the snap flag decides: false seeks nowhere, true takes the rendered frame. A named
// frame wins over the flag, as the two rows for frame 5 show.
TEST_F(PresentPlayer, PauseSeeksToTheNamedOrTheRenderedFrame) {
  player_->duration = 10000;
  player_->fps = 25.0f;
  player_->cur_render_frame_index = 126;
  struct {
    int32_t frame_index;
    bool snap;
    std::vector<std::string> lines;
    std::vector<float> targets;
  } const cases[] = {
      {-1, false, {"[API] mediaPause called."}, {}},
      {5, false, {"[API] mediaPause called.", "[API] mediaSetFrameIndex called."}, {4.0f / 250}},
      {5, true, {"[API] mediaPause called.", "[API] mediaSetFrameIndex called."}, {4.0f / 250}},
      {-1, true, {"[API] mediaPause called.", "[API] mediaSetFrameIndex called."}, {0.5f}},
  };
  for (const auto& row : cases) {
    auto player = std::make_shared<ScriptedPlayer>("q");
    player->duration = 10000;
    player->fps = 25.0f;
    player->cur_render_frame_index = 126;
    engine_.InsertPlayer("q", player);
    // Created after the player is inserted, so it holds only what the pause logs. The whole list
    // is compared, and one extra line fails the row.
    qora_test::LogCapture log;
    EXPECT_EQ(kOk, engine_.mediaPause("q", row.frame_index, row.snap));
    EXPECT_EQ(row.lines, log.Texts()) << row.frame_index << " " << row.snap;
    // The pause must reach the player before any seek does.
    EXPECT_EQ("Pause", player->Calls().front());
    // Compared exactly, without a tolerance: the engine's float arithmetic has to round to the
    // same value as 4.0f / 250.
    EXPECT_EQ(row.targets, player->SeekTargets());
    // Frees the name "q" so that the next row can register its own player under it.
    engine_.TakePlayer("q");
  }
}

// Fills the fields common to all track types; the caller attaches the detail record and the texts.
// The bit rate carries the id, so track 1 has 9001 and a copy taken from the wrong track would
// show.
libvlc_media_track_t Track(libvlc_track_type_t type, int id) {
  libvlc_media_track_t track{};
  track.i_codec = 0x34363268;  // "h264"
  track.i_original_fourcc = 0x31637661;
  track.i_id = id;
  track.i_type = type;
  track.i_profile = 100;
  track.i_level = 40;
  track.i_bitrate = 9000 + id;
  return track;
}

TEST_F(PresentPlayer, TracksAreDeepCopiesByType) {
  libvlc_audio_track_t audio{2, 48000};
  libvlc_video_track_t video{240, 320, 1, 1, 25, 1, libvlc_video_orient_right_top,
                             libvlc_video_projection_rectangular, {1, 2, 3, 4}};
  char encoding[] = "UTF-8";
  libvlc_subtitle_track_t subtitle{encoding};
  char language[] = "en";
  char description[] = "main";

  libvlc_media_track_t a = Track(libvlc_track_audio, 1);
  a.audio = &audio;
  a.psz_language = language;
  libvlc_media_track_t v = Track(libvlc_track_video, 2);
  v.video = &video;
  v.psz_description = description;
  libvlc_media_track_t s = Track(libvlc_track_text, 3);
  s.subtitle = &subtitle;
  libvlc_media_track_t unknown = Track(libvlc_track_unknown, 4);
  // These point at locals of this test, so the list may be read only while the test body runs. The
  // null in the middle checks that a missing track keeps its slot: the count stays 5 and the
  // unknown track stays at index 4.
  player_->tracks = {&a, &v, &s, nullptr, &unknown};

  MediaTrack** tracks = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(kOk, engine_.mediaGetTracks("p", &tracks, &count));
  ASSERT_EQ(5u, count);
  EXPECT_EQ("GetTracks(no parse)", player_->Calls().back());

  for (uint32_t i : {0u, 1u, 2u, 4u}) {
    ASSERT_NE(nullptr, tracks[i]);
    EXPECT_EQ(0x34363268u, tracks[i]->codec);
    EXPECT_EQ(0x31637661u, tracks[i]->source_fourcc);
    EXPECT_EQ(100, tracks[i]->profile);
    EXPECT_EQ(40, tracks[i]->level);
  }
  EXPECT_EQ(kTrackAudio, tracks[0]->type);
  EXPECT_EQ(9001u, tracks[0]->bitrate);
  EXPECT_EQ(2u, tracks[0]->audio->channels);
  EXPECT_EQ(48000u, tracks[0]->audio->rate);
  EXPECT_STREQ("en", tracks[0]->language);
  EXPECT_EQ(nullptr, tracks[0]->description);

  EXPECT_EQ(kTrackVideo, tracks[1]->type);
  // Compares raw bytes, so the engine's video record must keep the same field order and sizes as
  // libvlc's for the whole length of the struct.
  EXPECT_EQ(0, std::memcmp(&video, tracks[1]->video, sizeof video)) << "pose included";
  EXPECT_STREQ("main", tracks[1]->description);

  EXPECT_EQ(kTrackText, tracks[2]->type);
  EXPECT_STREQ("UTF-8", tracks[2]->subtitle->encoding);
  EXPECT_NE(static_cast<void*>(encoding), tracks[2]->subtitle->encoding) << "copied";

  EXPECT_EQ(nullptr, tracks[3]);
  EXPECT_EQ(kTrackUnknown, tracks[4]->type);
  // A track of unknown type has no detail record to copy, so its pointer must be null and not left
  // unset.
  EXPECT_EQ(nullptr, tracks[4]->detail);

  // Under the sanitizers a leak or a double free here fails the run.
  engine_.mediaReleaseTracks(tracks, count);
}

// With no tracks the call still answers kOk and sets the count to 0, but does not touch the list
// pointer. A caller must therefore look at the count before using the list.
TEST_F(PresentPlayer, NoTracksLeavesTheListUnwritten) {
  // A made-up address that serves only as a marker to compare with; it must never be dereferenced
  // or released.
  MediaTrack** untouched = reinterpret_cast<MediaTrack**>(uintptr_t(0x1234));
  MediaTrack** tracks = untouched;
  uint32_t count = 77;
  EXPECT_EQ(kOk, engine_.mediaGetTracks("p", &tracks, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(untouched, tracks);
}

TEST(ReleaseTracks, FreesHandMadeListsAndIgnoresNull) {
  QORAEngineImpl engine;
  // Built with malloc, calloc and strdup because release has to pair with them. It takes over the
  // array, each track, the detail record and the texts, so nothing here is freed by hand. The
  // zeroed description and the null second entry check that gaps are accepted.
  auto list = static_cast<MediaTrack**>(std::malloc(2 * sizeof(MediaTrack*)));
  list[0] = static_cast<MediaTrack*>(std::calloc(1, sizeof(MediaTrack)));
  list[0]->type = kTrackText;
  list[0]->subtitle = static_cast<SubtitleTrack*>(std::calloc(1, sizeof(SubtitleTrack)));
  list[0]->subtitle->encoding = strdup("latin1");
  list[0]->language = strdup("de");
  list[1] = nullptr;
  engine.mediaReleaseTracks(list, 2);
  // The count of 3 must not be acted on when the list itself is null.
  engine.mediaReleaseTracks(nullptr, 3);
}

// Bit rates are multiplied by 8000: 1.0 becomes 8000, 0.5 becomes 4000 and 0.125 becomes 1000.
// These inputs are exact in binary, so plain equality works.
TEST_F(PresentPlayer, StatsScaleBitRatesAndCopyCounts) {
  libvlc_media_stats_t& in = player_->stats;
  // Each count gets a different value, so two swapped fields would be noticed. The skipped 2 and 4
  // are the places of the bit rates.
  in.i_read_bytes = 1;
  in.f_input_bitrate = 1.0f;
  in.i_demux_read_bytes = 3;
  in.f_demux_bitrate = 0.5f;
  in.i_demux_corrupted = 5;
  in.i_demux_discontinuity = 6;
  in.i_decoded_video = 7;
  in.i_decoded_audio = 8;
  in.i_displayed_pictures = 9;
  in.i_lost_pictures = 10;
  in.i_played_abuffers = 11;
  in.i_lost_abuffers = 12;
  in.i_sent_packets = 13;
  in.i_sent_bytes = 14;
  in.f_send_bitrate = 0.125f;
  MediaStats out{};
  ASSERT_EQ(kOk, engine_.mediaGetStats("p", &out));
  EXPECT_EQ(8000.0f, out.input_bitrate);
  EXPECT_EQ(4000.0f, out.demux_bitrate);
  EXPECT_EQ(1000.0f, out.send_bitrate);
  const int32_t counts[] = {out.read_bytes, out.demux_read_bytes, out.demux_corrupted,
                            out.demux_discontinuity, out.decoded_video, out.decoded_audio,
                            out.displayed_pictures, out.lost_pictures, out.played_abuffers,
                            out.lost_abuffers, out.sent_packets, out.sent_bytes};
  EXPECT_EQ((std::vector<int32_t>{1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
            std::vector<int32_t>(std::begin(counts), std::end(counts)));
}

// Unlike a refused video size, which is zeroed, refused statistics leave the caller's struct
// alone; the 99 must survive.
TEST_F(PresentPlayer, FailedStatsLeaveTheOutput) {
  player_->result = false;
  MediaStats out{};
  out.read_bytes = 99;
  EXPECT_EQ(kPlayerNotFound, engine_.mediaGetStats("p", &out));
  EXPECT_EQ(99, out.read_bytes);
}

TEST(CodecDescription, NeedsNoSetupNorPlayer) {
  IMPEngine* engine = createQORAEngine();
  // Starts after the engine is created, so lines logged by creation are not counted. The single
  // expected line also shows that no complaint about a missing setup or player is logged.
  qora_test::LogCapture log;
  const char* description = engine->mediaGetCodecDescription(kTrackVideo, 0x34363268);
  ASSERT_NE(nullptr, description);
  EXPECT_NE(nullptr, std::strstr(description, "H264")) << description;
  EXPECT_EQ(std::vector<std::string>{"[API] mediaGetCodecDescription called."}, log.Texts());
  destroyQORAEngine(&engine);
}

}  // namespace
