// The companion frame-stamp module on real players and pixel-numbered
// clips: the host is told the frame in the pixels, playing and after frame
// seeks, and a frame seek while paused shows exactly the frame asked for.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/stamp_module.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

constexpr int kClipFrames = 75;  // 3 s at 25 fps

struct Clip {
  const char* name;
  std::string (*make)(int);
};

std::string Mp4(int seconds) { return qora_test::BarsMp4(seconds); }
std::string SoundMp4(int seconds) { return qora_test::BarsMp4(seconds, true); }
std::string SoundMp4X264(int seconds) { return qora_test::SoundMp4X264Defaults(seconds); }
std::string SoundMkv(int seconds) { return qora_test::SoundMkvRemux(seconds); }

const Clip kClips[] = {
    {"Mp4", Mp4},
    {"Mp4BFrames", qora_test::BarsMp4BFrames},
    {"Mkv", qora_test::BarsMkv},
    {"Mp4X264Defaults", qora_test::BarsMp4X264Defaults},
    {"Avi", qora_test::BarsAvi},
    {"Webm", qora_test::BarsWebm},
    // With a sound track (no sound device here): each container with the
    // sound codec it usually carries; the Matroska remux starts its video
    // after its audio. (1280x720 is in the window tables: rendered into
    // memory on a loaded machine, too few of its pictures come in time.)
    {"SoundMp4", SoundMp4},
    {"SoundMp4X264Defaults", SoundMp4X264},
    {"SoundMkvRemux", SoundMkv},
    {"SoundAvi", qora_test::SoundAvi},
    {"SoundWebm", qora_test::SoundWebm},
    // Filmed-like content with a sound track.
    {"MovingSoundMp4", qora_test::MovingSoundMp4},
    {"MovingSoundMkvRemux", qora_test::MovingSoundMkvRemux},
    {"MovingSoundAviAc3", qora_test::MovingSoundAviAc3},
    {"MovingSoundAviMp3", qora_test::MovingSoundAviMp3},
    {"MovingSoundWebm", qora_test::MovingSoundWebm},
};

// One player on a bars clip with the memory output (headless, paced in
// real time), the module on or off.
class StampedBars {
 public:
  StampedBars(const std::string& clip, bool module, bool pause, int32_t log_level = 3) {
    FrameStampModuleFolder() = module ? qora_test::kStampModuleFolder : "/nonexistent";
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", log_level, 0};
    engine_->initialize(&config);
    OpenParam param{};
    param.fetch_frames = true;
    param.fetched_frames_count = 0;
    opened_ = engine_->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay,
                                              &param) == kOk &&
              handler_.WaitForState(kStatePlaying);
    // Paused before the first picture the video output would not be set up.
    if (opened_ && pause)
      opened_ = handler_.WaitForCount(HandlerCall::kVideoFrame, 3) &&
                engine_->mediaPause("p", -1, false) == kOk &&
                handler_.WaitForState(kStatePaused);
  }
  ~StampedBars() {
    destroyQORAEngine(&engine_);
    FrameStampModuleFolder().clear();
  }

  bool opened() const { return opened_; }
  IMPEngine* engine() const { return engine_; }
  RecordingHandler& handler() { return handler_; }

  size_t Told() const { return handler_.Count(HandlerCall::kFrameIndexChanged); }
  int LastTold() const {
    const auto told = handler_.CallsOf(HandlerCall::kFrameIndexChanged);
    return told.empty() ? 0 : int(told.back().a);
  }

  // Waits until the host is told frame k (bounded: it may never be).
  void WaitTold(int k) const {
    handler_.WaitUntil([&](const std::vector<HandlerCall>&) { return LastTold() == k; },
                       std::chrono::seconds(8));
  }

  // Waits until the host has heard nothing new for a while (bounded).
  void WaitQuiet() const {
    for (int round = 0; round < 40; ++round) {
      const size_t before = Told();
      if (!handler_.WaitUntil(
              [&](const std::vector<HandlerCall>&) { return Told() != before; },
              std::chrono::milliseconds(600)))
        return;
    }
  }

  // The index (from 1) of the picture on screen, from its pixels; 0 when the
  // snapshot showed no bars picture, -1 when libvlc gave no snapshot. A
  // snapshot taken while the video output changes pictures may show none: a
  // few are tried.
  int Shown() {
    int shown = 0;
    for (int attempt = 0; attempt < 3 && shown <= 0; ++attempt) shown = Snapshot();
    return shown;
  }

 private:
  int Snapshot() {
    const size_t before = handler_.Count(HandlerCall::kSnapshotVideoFrame);
    const std::string path =
        QDir(dir_.path()).filePath(QString("shot_%1.png").arg(before)).toStdString();
    if (engine_->mediaTakeSnapshot("p", path.c_str(), true, 0, 0, 0) != kOk ||
        !handler_.WaitForCount(HandlerCall::kSnapshotVideoFrame, before + 1))
      return -1;
    const HandlerCall shot = handler_.CallsOf(HandlerCall::kSnapshotVideoFrame).back();
    if (shot.pixels.empty()) return -1;
    const QImage picture(shot.pixels.data(), int(shot.a), int(shot.b),
                         QImage::Format_RGBA8888);
    return qora_test::DecodeFrameNumber(picture) + 1;
  }

  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
  bool opened_ = false;
};

// Playing from the start, the host is told each displayed picture's own
// index before it arrives, the first pictures included (on MP4 with
// B-frames libvlc dates the key frame at the start late).
class FrameStampsPlaying : public ::testing::TestWithParam<Clip> {};

TEST_P(FrameStampsPlaying, TellsTheIndexInThePixelsOfEveryPictureShown) {
  StampedBars bars(GetParam().make(3), true, false);
  ASSERT_TRUE(bars.opened());
  ASSERT_TRUE(bars.handler().WaitForState(kStateEnded));
  // The captured pictures come on libvlc's video thread, the frames told on
  // the player's loop once each is shown: the two sequences, not their
  // interleaving, must agree.
  std::vector<int> shown;  // indices in the pixels
  std::vector<int> told;
  for (const HandlerCall& call : bars.handler().Calls()) {
    if (call.kind == HandlerCall::kFrameIndexChanged) told.push_back(int(call.a));
    if (call.kind != HandlerCall::kVideoFrame) continue;
    const QImage picture(call.pixels.data(), int(call.a), int(call.b),
                         QImage::Format_RGBA8888);
    shown.push_back(qora_test::DecodeFrameNumber(picture) + 1);
  }
  // Under a sanitizer on two loaded cores some pictures come late and are
  // not shown (64 of 75 once); each one shown must be told rightly.
  ASSERT_GE(shown.size(), size_t(kClipFrames * 2 / 3));
  // The last picture's stamp may come after the picture: by then the end of
  // the media can have been reported and the player's log binding dropped.
  ASSERT_GE(told.size(), shown.size() - 1);
  size_t right = 0;
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    EXPECT_EQ(shown[i], told[i]) << "picture " << i + 1;
    right += shown[i] == told[i];
  }
  std::cout << GetParam().name << ": " << right << " of " << shown.size() - 1
            << " told right" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameStampsPlaying, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip>& info) {
                           return std::string(info.param.name);
                         });

// The owner tests: one engine with the module and logging off, players on
// the memory output (headless, paced in real time).
OpenParam CaptureParam() {
  OpenParam capture{};
  capture.fetch_frames = true;
  capture.fetched_frames_count = 0;
  return capture;
}

size_t ToldCount(const RecordingHandler& handler, const std::string& name) {
  size_t count = 0;
  for (const HandlerCall& call : handler.CallsOf(HandlerCall::kFrameIndexChanged))
    count += call.player_uuid == name;
  return count;
}

// Told frames are the ones the player's output rendered: each index told is
// a picture handed to the host, in order. The last index may be told as the
// engine goes, before its picture. (Which report comes first, a picture's
// or the next one's index, is the video output's timing; FrameStampsPlaying
// checks it where that timing holds.)
void ExpectToldOnlyItsPictures(const RecordingHandler& handler, const std::string& name,
                               size_t at_least) {
  SCOPED_TRACE(name);
  std::set<int64_t> handed;  // indices (from 1) read from the pixels
  std::vector<int64_t> told;
  for (const HandlerCall& call : handler.Calls()) {
    if (call.player_uuid != name) continue;
    if (call.kind == HandlerCall::kFrameIndexChanged) told.push_back(call.a);
    if (call.kind != HandlerCall::kVideoFrame) continue;
    const QImage picture(call.pixels.data(), int(call.a), int(call.b), QImage::Format_RGBA8888);
    handed.insert(qora_test::DecodeFrameNumber(picture) + 1);
  }
  ASSERT_GE(told.size(), at_least);
  size_t never_handed = 0;
  for (size_t i = 0; i + 1 < told.size(); ++i) never_handed += handed.count(told[i]) == 0;
  EXPECT_EQ(0u, never_handed) << "of " << told.size() << " indices told";
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
}

// Each stamp goes to the player whose video output showed the picture: an
// audio-only player opened first (it has no video output and never will)
// is told nothing, and the video player every picture's own index, with
// logging off.
TEST(FrameStampsOwner, AnAudioOnlyPlayerOpenedFirstTakesNoFrames) {
  FrameStampModuleFolder() = qora_test::kStampModuleFolder;
  RecordingHandler handler;
  IMPEngine* engine = createQORAEngine();
  EngineConfig config{"qora_test", &handler, "", "", "", 7, 0};
  engine->initialize(&config);
  OpenParam none{};
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("audio", qora_test::ToneM4a(10).c_str(), nullptr,
                                                kOpenPlay, &none));
  ASSERT_TRUE(handler.WaitForState(kStatePlaying));
  OpenParam capture = CaptureParam();
  // Ten seconds: under ThreadSanitizer, with other tests beside it, libvlc
  // dropped two thirds of a short clip's pictures as late, and the clip
  // ended before 30 were shown.
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("video", qora_test::BarsMp4(10).c_str(), nullptr,
                                                kOpenPlay, &capture));
  EXPECT_TRUE(handler.WaitUntil([&](const auto&) { return ToldCount(handler, "video") >= 30; }));
  destroyQORAEngine(&engine);
  FrameStampModuleFolder().clear();
  EXPECT_EQ(0u, ToldCount(handler, "audio"));
  ExpectToldOnlyItsPictures(handler, "video", 30);
}

// A port on the loopback interface that takes connections and never
// answers: a network source that stalls (its requests are never read).
class SilentPort {
 public:
  SilentPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() {
    if (socket_ >= 0) ::close(socket_);
  }
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// Many players of one engine, logging off: an audio-only player and one
// whose network source stalls are opened first, then eight video players
// on clips of six encoders, one after another so that each shows other
// frames than the others at any moment. Every video player is told only
// frames handed to it, in order; the first player opened is stopped, and
// the others are still told theirs.
TEST(FrameStampsOwner, EightVideoPlayersEachToldTheirOwnFrames) {
  FrameStampModuleFolder() = qora_test::kStampModuleFolder;
  SilentPort silent;
  ASSERT_GT(silent.port(), 0);
  RecordingHandler handler;
  IMPEngine* engine = createQORAEngine();
  EngineConfig config{"qora_test", &handler, "", "", "", 7, 0};
  engine->initialize(&config);
  OpenParam none{};
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("audio", qora_test::ToneM4a(10).c_str(), nullptr,
                                                kOpenPlay, &none));
  const std::string stalled =
      "http://127.0.0.1:" + std::to_string(silent.port()) + "/stalled.mp4";
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("stalled", stalled.c_str(), nullptr, kOpenPlay,
                                                &none));
  const std::vector<std::pair<std::string, std::string>> videos = {
      {"v0", qora_test::BarsMp4(10)},        {"v1", qora_test::BarsMkv(10)},
      {"v2", qora_test::BarsMp4BFrames(10)}, {"v3", qora_test::BarsAvi(10)},
      {"v4", qora_test::BarsWebm(10)},       {"v5", qora_test::BarsMp4X264Defaults(10)},
      {"v6", qora_test::BarsMp4(9)},         {"v7", qora_test::BarsMkv(9)}};
  for (const auto& video : videos) {
    OpenParam capture = CaptureParam();
    ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(video.first.c_str(), video.second.c_str(),
                                                  nullptr, kOpenPlay, &capture));
    EXPECT_TRUE(handler.WaitUntil([&](const auto&) { return ToldCount(handler, video.first) >= 5; }))
        << video.first << " was never told its frames";
  }
  ASSERT_EQ(kOk, engine->mediaStop("audio"));
  std::map<std::string, size_t> before;
  for (const auto& video : videos) before[video.first] = ToldCount(handler, video.first);
  EXPECT_TRUE(handler.WaitUntil([&](const auto&) {
    for (const auto& video : videos)
      if (ToldCount(handler, video.first) < before[video.first] + 10) return false;
    return true;
  })) << "a video player was told no more frames after the first player stopped";
  destroyQORAEngine(&engine);
  FrameStampModuleFolder().clear();
  EXPECT_EQ(0u, ToldCount(handler, "audio"));
  EXPECT_EQ(0u, ToldCount(handler, "stalled"));
  for (const auto& video : videos) ExpectToldOnlyItsPictures(handler, video.first, 15);
}

// A frame seek while paused shows exactly the frame asked for, first and
// last frames included, and the host is told that frame last. Seeks into
// the last second follow one another: there libvlc, paused, buffers for
// good after a seek (it has not read its caching time past the seek when
// the stream ends), which held back the next seek's picture; and a seek
// that read to the end leaves libvlc's drain for a later seek (on x264's
// defaults, with one key frame, the seek to 70 after 51 and 1 showed a
// damaged picture).
struct SeekCase {
  Clip clip;
  std::vector<int> targets;
};

// Frames 51 to 75 are the last second; 26 and 51 are key frames.
const std::vector<int> kEndZoneTargets = {13, 63, kClipFrames, 51, 1, 70, 2, 72, kClipFrames,
                                          74, 73, 10, 60, 25, 26, 50, kClipFrames - 1};

class FrameStampsPausedSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(FrameStampsPausedSeek, ShowsAndTellsTheFrameAsked) {
  StampedBars bars(GetParam().clip.make(3), true, true);
  ASSERT_TRUE(bars.opened());
  for (int k : GetParam().targets) {
    SCOPED_TRACE("k = " + std::to_string(k));
    ASSERT_EQ(kOk, bars.engine()->mediaSetFrameIndex("p", k));
    bars.WaitTold(k);
    bars.WaitQuiet();
    const int told = bars.LastTold();
    EXPECT_EQ(k, bars.Shown());
    EXPECT_EQ(k, told);
  }
}

// The same through a pause with a frame index, from playing.
TEST_P(FrameStampsPausedSeek, PauseAtAFrameShowsIt) {
  StampedBars bars(GetParam().clip.make(3), true, false);
  ASSERT_TRUE(bars.opened());
  ASSERT_TRUE(bars.handler().WaitForCount(HandlerCall::kVideoFrame, 3));
  ASSERT_EQ(kOk, bars.engine()->mediaPause("p", 40, false));
  ASSERT_TRUE(bars.handler().WaitForState(kStatePaused));
  bars.WaitTold(40);
  bars.WaitQuiet();
  const int shown = bars.Shown();
  ASSERT_GT(shown, 0) << "no bars picture on screen after the pause";
  EXPECT_EQ(40, shown);
  EXPECT_EQ(40, bars.LastTold());
}

// Stepping after a paused seek: each mediaPlayNextFrame shows the next
// frame and tells it, the first step after the seek included; a step back
// is a seek to the frame before. The steps cross a key frame.
class FrameStampsSteps : public ::testing::TestWithParam<Clip> {};

TEST_P(FrameStampsSteps, TenStepsAfterASeekShowTenFramesInTurn) {
  StampedBars bars(GetParam().make(3), true, true);
  ASSERT_TRUE(bars.opened());
  // Across a key frame, and through the last second to the last frame.
  for (const int from : {20, kClipFrames - 10}) {
    ASSERT_EQ(kOk, bars.engine()->mediaSetFrameIndex("p", from));
    bars.WaitTold(from);
    ASSERT_EQ(from, bars.LastTold());
    for (int k = from + 1; k <= from + 10; ++k) {
      SCOPED_TRACE("step to " + std::to_string(k));
      ASSERT_EQ(kOk, bars.engine()->mediaPlayNextFrame("p"));
      bars.WaitTold(k);
      EXPECT_EQ(k, bars.LastTold());
      EXPECT_EQ(k, bars.Shown());
    }
    ASSERT_EQ(kOk, bars.engine()->mediaSetFrameIndex("p", from + 9));
    bars.WaitTold(from + 9);
    EXPECT_EQ(from + 9, bars.LastTold());
    EXPECT_EQ(from + 9, bars.Shown());
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameStampsSteps, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(
    Clips, FrameStampsPausedSeek,
    ::testing::ValuesIn([] {
      std::vector<SeekCase> cases;
      for (const Clip& clip : kClips) cases.push_back({clip, kEndZoneTargets});
      return cases;
    }()),
    [](const ::testing::TestParamInfo<SeekCase>& info) {
      return std::string(info.param.clip.name);
    });

// The figures of the note: random paused frame seeks, with and without the
// module, logging off. Slow; run by hand with --gtest_also_run_disabled_tests.
struct MeasureCase {
  Clip clip;
  bool module;
};

class FrameStampsMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(FrameStampsMeasure, DISABLED_RandomPausedSeeks) {
  StampedBars bars(GetParam().clip.make(3), GetParam().module, true, 7);
  ASSERT_TRUE(bars.opened());
  std::mt19937 random(7);
  std::uniform_int_distribution<int> target(1, kClipFrames);
  int asked_shown = 0, told_shown = 0, unshown = 0, grey = 0, seeks = 0;
  for (; seeks < 100; ++seeks) {
    const int k = target(random);
    ASSERT_EQ(kOk, bars.engine()->mediaSetFrameIndex("p", k));
    if (GetParam().module) bars.WaitTold(k);
    bars.WaitQuiet();
    const int told = bars.LastTold();
    const int shown = bars.Shown();
    asked_shown += shown == k;
    told_shown += told == shown;
    unshown += shown < 0;
    grey += shown == 0;
  }
  std::cout << "measure " << GetParam().clip.name << (GetParam().module ? " module" : " plain")
            << ": shown==asked " << asked_shown << "/" << seeks << ", told==shown "
            << told_shown << "/" << seeks << ", no snapshot " << unshown
            << ", pictures without bars " << grey << std::endl;
}

// Playing from the start: the share of displayed pictures whose told index
// is the one in their pixels (every picture counted).
TEST_P(FrameStampsMeasure, DISABLED_PlayingFromStart) {
  StampedBars bars(GetParam().clip.make(3), GetParam().module, false);
  ASSERT_TRUE(bars.opened());
  ASSERT_TRUE(bars.handler().WaitForState(kStateEnded));
  int told = 0, right = 0, pictures = 0;
  for (const HandlerCall& call : bars.handler().Calls()) {
    if (call.kind == HandlerCall::kFrameIndexChanged) told = int(call.a);
    if (call.kind != HandlerCall::kVideoFrame) continue;
    const QImage picture(call.pixels.data(), int(call.a), int(call.b),
                         QImage::Format_RGBA8888);
    ++pictures;
    right += qora_test::DecodeFrameNumber(picture) + 1 == told;
  }
  std::cout << "measure playing " << GetParam().clip.name
            << (GetParam().module ? " module" : " plain") << ": told==pixels " << right << "/"
            << pictures << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FrameStampsMeasure,
    ::testing::ValuesIn([] {
      std::vector<MeasureCase> cases;
      for (const Clip& clip : kClips) {
        cases.push_back({clip, false});
        cases.push_back({clip, true});
      }
      return cases;
    }()),
    [](const ::testing::TestParamInfo<MeasureCase>& info) {
      return std::string(info.param.clip.name) + (info.param.module ? "Module" : "Plain");
    });

// The same figures on content that moves, with the module.
const Clip kMovingClips[] = {
    {"MovingMp4X264Defaults", qora_test::MovingMp4X264Defaults},
    {"MovingMkvX264Defaults", qora_test::MovingMkvX264Defaults},
    {"MovingAvi", qora_test::MovingAvi},
    {"MovingAviMsmpeg4", qora_test::MovingAviMsmpeg4},
};

INSTANTIATE_TEST_SUITE_P(
    Moving, FrameStampsMeasure,
    ::testing::ValuesIn([] {
      std::vector<MeasureCase> cases;
      for (const Clip& clip : kMovingClips) cases.push_back({clip, true});
      return cases;
    }()),
    [](const ::testing::TestParamInfo<MeasureCase>& info) {
      return std::string(info.param.clip.name) + "Module";
    });

// The instance gets the module's arguments only where the module is.
TEST(FrameStampsInstance, ArgumentsOnlyWhereTheModuleIs) {
  FrameStampModuleFolder() = "/nonexistent";
  EXPECT_TRUE(FrameStampArguments().empty());
  FrameStampModuleFolder() = qora_test::kStampModuleFolder;
  EXPECT_EQ(FrameStampArguments(),
            (std::vector<std::string>{"--codec=qora_stamps,any", "--video-filter=qora_stamps"}));
  const std::string paths = std::getenv("VLC_PLUGIN_PATH");
  EXPECT_NE(std::string::npos, paths.find(qora_test::kStampModuleFolder));
  FrameStampModuleFolder().clear();
  // Test programs link the engine in: beside them there is no module.
  EXPECT_TRUE(FrameStampArguments().empty());
}

}  // namespace

