// Out-of-range numbers, null and empty texts and missing canvases, passed to
// a real player playing a bars clip into a window. Each row gives its
// documented answer, or kInvalidParam with one log line saying why and
// nothing changed; after every row the player still answers, plays and
// takes a snapshot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::PlayerSession;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The 3 s bars clip at 25 fps.
constexpr int32_t kFrameCount = 75;

struct BadCase {
  const char* name;
  std::function<ErrorCode(IMPEngine&)> call;  // on player "p"
  ErrorCode expected;
  // For a refused call: the start of the one critical line it writes.
  const char* refusal = nullptr;
  // What the call must have left as it was, or what it did.
  std::function<void(PlayerSession&)> check = nullptr;
};

float Rate(IMPEngine& engine) {
  float rate = -99.0f;
  EXPECT_EQ(kOk, engine.mediaGetRate("p", &rate));
  return rate;
}

float Scale(IMPEngine& engine) {
  float scale = -99.0f;
  EXPECT_EQ(kOk, engine.mediaGetVideoScale("p", &scale));
  return scale;
}

// Still playing and moving: a refused seek neither ended the media nor
// stalled it.
void StillPlaying(PlayerSession& session) {
  EXPECT_EQ(kStatePlaying, session.State());
  const uint64_t before = session.Position();
  EXPECT_TRUE(session.WaitForPosition([&](uint64_t now) { return now > before; }))
      << "position stuck at " << before;
}

// The position getters after a seek far beyond the end: libvlc reports
// the fraction sought back, and nothing computed from it may overflow.
void GettersAnswer(PlayerSession& session) {
  uint64_t position = 0;
  int32_t index = 0;
  float fraction = 0;
  EXPECT_EQ(kOk, session.engine()->mediaGetPosition("p", &position));
  EXPECT_EQ(kOk, session.engine()->mediaGetFrameIndex("p", &index));
  EXPECT_EQ(kOk, session.engine()->mediaGetPositionPercentage("p", &fraction));
}

// A seek to exactly the end ends the media, and with the loop count used
// up the list player stops; a play before that is lost in the stop.
void EndsAndStops(PlayerSession& session) {
  EXPECT_TRUE(session.handler().WaitForState(kStateEnded));
  EXPECT_TRUE(session.handler().WaitForState(kStateStopped));
  GettersAnswer(session);
}

void NoFrameTold(PlayerSession& session, int32_t index) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const HandlerCall& call : session.handler().CallsOf(HandlerCall::kFrameIndexChanged))
    EXPECT_NE(index, call.a) << "the host was told frame " << index;
}

BadCase RefusedRate(const char* name, float rate) {
  return {name, [rate](IMPEngine& e) { return e.mediaSetRate("p", rate); }, kInvalidParam,
          "mediaSetRate: the rate is 0 or not a finite number!",
          [](PlayerSession& s) { EXPECT_EQ(1.0f, Rate(*s.engine())); }};
}

BadCase RefusedFraction(const char* name, float fraction) {
  return {name,
          [fraction](IMPEngine& e) { return e.mediaSetPositionPercentage("p", fraction); },
          kInvalidParam, "mediaSetPositionPercentage: the percentage is not a finite number!",
          StillPlaying};
}

BadCase RefusedFrame(const char* name, int32_t index) {
  return {name, [index](IMPEngine& e) { return e.mediaSetFrameIndex("p", index); },
          kInvalidParam, "mediaSetFrameIndex: frame_index is below 1",
          [index](PlayerSession& s) {
            StillPlaying(s);
            NoFrameTold(s, index);
          }};
}

// A pause with a seek it cannot make still pauses, and answers kOk.
BadCase PauseWithRefusedSeek(const char* name, int32_t index) {
  return {name, [index](IMPEngine& e) { return e.mediaPause("p", index, false); }, kOk,
          "mediaSetFrameIndex: frame_index is below 1", [index](PlayerSession& s) {
            EXPECT_TRUE(s.WaitForPlayerState(kStatePaused));
            NoFrameTold(s, index);
          }};
}

// libvlc takes the value as it is.
BadCase ScaleKept(const char* name, float scale) {
  return {name, [scale](IMPEngine& e) { return e.mediaSetVideoScale("p", scale); }, kOk,
          nullptr, [scale](PlayerSession& s) { EXPECT_EQ(scale, Scale(*s.engine())); }};
}

// libvlc ignores a scale that is not a finite number.
BadCase ScaleIgnored(const char* name, float scale) {
  return {name, [scale](IMPEngine& e) { return e.mediaSetVideoScale("p", scale); }, kOk,
          nullptr, [](PlayerSession& s) { EXPECT_EQ(1.0f, Scale(*s.engine())); }};
}

BadCase RefusedSnapshot(const char* name, const char* path, bool sync) {
  return {name,
          [path, sync](IMPEngine& e) { return e.mediaTakeSnapshot("p", path, sync, 0, 0, 0); },
          kInvalidParam, "mediaTakeSnapshot: file_path is null or empty!",
          [](PlayerSession& s) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(0u, s.handler().Count(HandlerCall::kSnapshotVideoFrame));
            EXPECT_EQ(0u, s.handler().Count(HandlerCall::kSnapshotTaken));
          }};
}

BadCase SnapshotOfSize(const char* name, uint32_t width, uint32_t height, bool written) {
  return {name,
          [width, height](IMPEngine& e) {
            const std::string path = QDir::temp().filePath("qora_snapshot_size.png").toStdString();
            const ErrorCode code = e.mediaTakeSnapshot("p", path.c_str(), true, width, height, 0);
            QFile::remove(QString::fromStdString(path));
            return code;
          },
          written ? kOk : kPlayerNotFound, nullptr, [written](PlayerSession& s) {
            EXPECT_EQ(written ? 1u : 0u, s.handler().Count(HandlerCall::kSnapshotVideoFrame));
          }};
}

BadCase Policy(const char* name, bool play, PlayMode mode, const PlayParam* range) {
  return {name,
          [play, mode, range](IMPEngine& e) {
            return play ? e.mediaPlayWithCustomPolicy("p", mode, range)
                        : e.mediaSetCustomPlayPolicy("p", mode, range);
          },
          kOk};
}

enum class Url { kNull, kEmpty, kClip };

// A second player "q" that the row opens, or fails to open.
BadCase OpenQ(const char* name, Url url, const VideoCanvas* canvas, ErrorCode expected) {
  return {name,
          [url, canvas](IMPEngine& e) {
            const std::string clip = url == Url::kClip ? qora_test::BarsMp4(3) : "";
            OpenParam param{};
            return e.openMediaURLWithCanvas("q", url == Url::kNull ? nullptr : clip.c_str(),
                                            canvas, kOpenPlay, &param);
          },
          expected, nullptr, [expected](PlayerSession& s) {
            int32_t state = -1;
            EXPECT_EQ(expected, s.engine()->mediaGetState("q", &state));
            if (expected == kOk) {
              EXPECT_EQ(kOk, s.engine()->mediaStop("q"));
            }
          }};
}

const VideoCanvas kWindowZero{0, 0};
const PlayParam kNoRange{};
const PlayParam kBackwards{true, 2000, 500};
const PlayParam kBeyondTheEnd{true, 50000, 60000};

const BadCase kCases[] = {
    // Volume: libvlc refuses a negative one and takes any other.
    {"volume_negative", [](IMPEngine& e) { return e.mediaSetVolume("p", -1); }, kPlayerNotFound},
    {"volume_lowest", [](IMPEngine& e) { return e.mediaSetVolume("p", INT32_MIN); },
     kPlayerNotFound},
    {"volume_above_maximum", [](IMPEngine& e) { return e.mediaSetVolume("p", 1000); }, kOk,
     nullptr,
     [](PlayerSession& s) {
       int32_t volume = 0;
       EXPECT_EQ(kOk, s.engine()->mediaGetVolume("p", &volume));
       EXPECT_EQ(1000, volume);
     }},

    // Rate.
    RefusedRate("rate_zero", 0.0f),
    RefusedRate("rate_nan", kNaN),
    RefusedRate("rate_infinite", kInf),
    RefusedRate("rate_minus_infinite", -kInf),
    {"rate_negative", [](IMPEngine& e) { return e.mediaSetRate("p", -1.0f); }, kOk, nullptr,
     // Kept and reported back; a clip that cannot play backwards plays on.
     [](PlayerSession& s) {
       EXPECT_EQ(-1.0f, Rate(*s.engine()));
       StillPlaying(s);
     }},

    // Frame indices: frames count from 1 to the frame count.
    RefusedFrame("frame_index_zero", 0),
    RefusedFrame("frame_index_minus_one", -1),
    RefusedFrame("frame_index_lowest", INT32_MIN),
    {"frame_index_above_count",
     [](IMPEngine& e) { return e.mediaSetFrameIndex("p", kFrameCount + 1); }, kOk, nullptr,
     EndsAndStops},
    {"frame_index_highest", [](IMPEngine& e) { return e.mediaSetFrameIndex("p", INT32_MAX); },
     kOk, nullptr, GettersAnswer},
    PauseWithRefusedSeek("pause_at_frame_zero", 0),
    PauseWithRefusedSeek("pause_at_frame_minus_two", -2),
    // Without frame stamps no frame on screen is known (index 0): the pause
    // stays where it is instead of seeking to the end.
    {"pause_snapped_to_no_known_frame", [](IMPEngine& e) { return e.mediaPause("p", -1, true); },
     kOk, nullptr,
     [](PlayerSession& s) {
       EXPECT_TRUE(s.WaitForPlayerState(kStatePaused));
       std::this_thread::sleep_for(std::chrono::milliseconds(300));
       EXPECT_EQ(kStatePaused, s.State());
       EXPECT_LT(s.Position(), 2000u);
     }},
    {"pause_at_frame_above_count",
     [](IMPEngine& e) { return e.mediaPause("p", kFrameCount + 1, false); }, kOk, nullptr,
     [](PlayerSession& s) {
       // libvlc pauses on its own thread: a play before that is lost.
       EXPECT_TRUE(s.WaitForPlayerState(kStatePaused));
       GettersAnswer(s);
     }},

    // Positions in milliseconds: beyond the length the fraction is above 1,
    // which libvlc clamps.
    {"position_beyond_length", [](IMPEngine& e) { return e.mediaSetPosition("p", 10000); }, kOk,
     nullptr, GettersAnswer},
    // A host's -1 read as unsigned.
    {"position_minus_one_unsigned",
     [](IMPEngine& e) { return e.mediaSetPosition("p", UINT64_MAX); }, kOk, nullptr,
     GettersAnswer},

    // Position fractions.
    RefusedFraction("fraction_nan", kNaN),
    RefusedFraction("fraction_infinite", kInf),
    RefusedFraction("fraction_minus_infinite", -kInf),
    {"fraction_negative", [](IMPEngine& e) { return e.mediaSetPositionPercentage("p", -0.5f); },
     kOk, nullptr, GettersAnswer},
    {"fraction_above_one", [](IMPEngine& e) { return e.mediaSetPositionPercentage("p", 1.5f); },
     kOk, nullptr, GettersAnswer},
    {"fraction_huge", [](IMPEngine& e) { return e.mediaSetPositionPercentage("p", 1e30f); }, kOk,
     nullptr, GettersAnswer},

    // Video scale: 0 is libvlc's "fit the window".
    ScaleKept("scale_zero", 0.0f),
    ScaleKept("scale_negative", -2.0f),
    ScaleIgnored("scale_nan", kNaN),
    ScaleIgnored("scale_infinite", kInf),
    {"viewpoint_not_finite",
     [](IMPEngine& e) {
       return e.mediaUpdateVideoViewpoint("p", VideoViewpoint{kNaN, kInf, -kInf, kNaN}, false);
     },
     kOk},

    // Texts.
    RefusedSnapshot("snapshot_path_null", nullptr, true),
    RefusedSnapshot("snapshot_path_empty", "", true),
    RefusedSnapshot("snapshot_path_empty_async", "", false),
    {"snapshot_no_such_video_output",
     [](IMPEngine& e) {
       const std::string path = QDir::temp().filePath("qora_never_written.png").toStdString();
       return e.mediaTakeSnapshot("p", path.c_str(), true, 0, 0, 99);
     },
     kPlayerNotFound},
    // At a size libvlc cannot scale to it writes no file: the snapshot
    // fails once the wait ends and hands nothing over. At the largest size
    // libvlc does write one.
    SnapshotOfSize("snapshot_huge_size", 100000, 100000, false),
    SnapshotOfSize("snapshot_largest_size", UINT32_MAX, UINT32_MAX, true),
    {"video_size_no_such_video_output",
     [](IMPEngine& e) {
       uint32_t width = 7, height = 7;
       const ErrorCode code = e.mediaGetVideoSize("p", &width, &height, 99);
       EXPECT_EQ(0u, width);
       EXPECT_EQ(0u, height);
       return code;
     },
     kPlayerNotFound},
    // Null and empty ratio and geometry are libvlc's default.
    {"aspect_ratio_null", [](IMPEngine& e) { return e.mediaSetVideoAspectRatio("p", nullptr); },
     kOk},
    {"aspect_ratio_empty", [](IMPEngine& e) { return e.mediaSetVideoAspectRatio("p", ""); }, kOk},
    {"aspect_ratio_nonsense",
     [](IMPEngine& e) { return e.mediaSetVideoAspectRatio("p", "x:y:z"); }, kOk},
    {"crop_geometry_null", [](IMPEngine& e) { return e.mediaSetVideoCropGeometry("p", nullptr); },
     kOk},
    {"crop_geometry_empty", [](IMPEngine& e) { return e.mediaSetVideoCropGeometry("p", ""); },
     kOk},
    {"crop_geometry_beyond_the_picture",
     [](IMPEngine& e) { return e.mediaSetVideoCropGeometry("p", "100000x100000+99999+99999"); },
     kOk},
    // Codec names of unknown kinds and codes: libvlc's text, never null.
    {"codec_description_unknown",
     [](IMPEngine& e) {
       const char* unknown = e.mediaGetCodecDescription(kTrackUnknown, 0);
       const char* no_kind = e.mediaGetCodecDescription(static_cast<TrackType>(99), 0xFFFFFFFFu);
       return unknown != nullptr && no_kind != nullptr ? kOk : kPlayerNotFound;
     },
     kOk},
    {"release_tracks_null_list",
     [](IMPEngine& e) {
       e.mediaReleaseTracks(nullptr, 5);
       return kOk;
     },
     kOk},
    OpenQ("open_url_null", Url::kNull, nullptr, kPlayerNotFound),
    OpenQ("open_url_empty", Url::kEmpty, nullptr, kPlayerNotFound),
    {"fetch_url_null",
     [](IMPEngine& e) { return e.fetchVideoFrames(nullptr, 0, 1, nullptr, nullptr, "f", true); },
     kInvalidParam},
    {"fetch_url_empty",
     [](IMPEngine& e) { return e.fetchVideoFrames("", 0, 1, nullptr, nullptr, "f", true); },
     kInvalidParam},

    // Canvases.
    {"canvas_null", [](IMPEngine& e) { return e.setupLocalVideoCanvas("p", nullptr); },
     kInvalidParam},
    {"canvas_window_zero", [](IMPEngine& e) { return e.setupLocalVideoCanvas("p", &kWindowZero); },
     kInvalidParam},
    // Opens without a window play all the same.
    OpenQ("open_canvas_null", Url::kClip, nullptr, kOk),
    OpenQ("open_canvas_window_zero", Url::kClip, &kWindowZero, kOk),

    // Play ranges and loop counts: applied as given.
    Policy("policy_null_range", true, kPlayRangeLoop, nullptr),
    Policy("policy_null_range_set", false, kPlayRangeOnce, nullptr),
    Policy("policy_invalid_range", true, kPlayRangeOnce, &kNoRange),
    Policy("policy_backwards_range", true, kPlayRangeLoop, &kBackwards),
    Policy("policy_range_beyond_the_end", true, kPlayRangeOnce, &kBeyondTheEnd),
    Policy("policy_negative_mode", true, static_cast<PlayMode>(-1), &kBackwards),
    Policy("policy_unknown_mode", true, static_cast<PlayMode>(99), &kBackwards),
    {"loop_count_negative", [](IMPEngine& e) { return e.mediaSetLoopCount("p", -5); }, kOk},
    {"loop_count_zero", [](IMPEngine& e) { return e.mediaSetLoopCount("p", 0); }, kOk},
};

void PrintTo(const BadCase& row, std::ostream* out) { *out << row.name; }

class BadArgument : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadArgument, AnswersAndLeavesThePlayerWorking) {
  const BadCase& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PlayerSession session;
  IMPEngine& engine = *session.engine();
  ASSERT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(3)));
  // The frame count needs the length and the frame rate, a snapshot a
  // picture in the window.
  ASSERT_TRUE(session.WaitForPosition([&](uint64_t position) {
    int32_t count = 0;
    return engine.mediaGetFrameCount("p", &count) == kOk && count == kFrameCount &&
           position >= 300;
  }));

  qora_test::LogCapture log;
  EXPECT_EQ(row.expected, row.call(engine));
  if (row.refusal != nullptr) {
    int refusals = 0;
    for (const auto& message : log.Messages())
      if (message.type == QtCriticalMsg && message.text.rfind(row.refusal, 0) == 0) ++refusals;
    EXPECT_EQ(1, refusals) << "expected one line starting \"" << row.refusal << "\"";
  }
  if (row.check) row.check(session);

  // The player still answers, plays from a known place and shows a picture.
  int32_t state = -1;
  ASSERT_EQ(kOk, engine.mediaGetState("p", &state));
  EXPECT_NE(kStateError, state);
  ASSERT_EQ(kOk, engine.mediaSetRate("p", 1.0f));
  ASSERT_EQ(kOk, engine.mediaSetVideoScale("p", 0.0f));
  ASSERT_EQ(kOk, engine.mediaSetVideoAspectRatio("p", nullptr));
  ASSERT_EQ(kOk, engine.mediaSetVideoCropGeometry("p", nullptr));
  ASSERT_EQ(kOk, engine.mediaSetCustomPlayPolicy("p", kPlayRangeOnce, &kNoRange));
  ASSERT_EQ(kOk, engine.mediaSetPositionPercentage("p", 0.3f));
  ASSERT_EQ(kOk, engine.mediaPlay("p"));
  ASSERT_TRUE(session.WaitForPlayerState(kStatePlaying));
  // A snapshot needs a picture in the window: wait until some play on.
  const uint64_t from = session.Position();
  ASSERT_TRUE(session.WaitForPosition([&](uint64_t now) { return now >= from + 300; }));
  session.handler().Clear();
  const std::string shot = QDir(dir.path()).filePath("after.png").toStdString();
  ASSERT_EQ(kOk, engine.mediaTakeSnapshot("p", shot.c_str(), true, 0, 0, 0));
  const auto frames = session.handler().CallsOf(HandlerCall::kSnapshotVideoFrame);
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(qora_test::kBarsWidth, frames[0].a);
  EXPECT_EQ(qora_test::kBarsHeight, frames[0].b);
  EXPECT_FALSE(frames[0].pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, BadArgument, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
