// Exact frame seeks with the frame-stamp module, seen the way a host sees
// them: a player in a real X window (a private Xvfb server), the frame on
// screen read from a grab of the window, the frame told from the host's
// handler. For clips of six encoders, seeks that come after each open mode,
// while paused after playing, and as a pause at a frame from playing, with
// logging on and off: the frame shown is the frame asked, and the host is
// told that frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/frame_read_back.h"
#include "support/hls_vod.h"
#include "support/media_clips.h"
#include "support/pulse_sink.h"
#include "support/recording_handler.h"
#include "support/stamp_module.h"
#include "support/window_playback.h"
#include "support/xvfb.h"

using namespace qora;
using namespace qora_test;
using namespace std::chrono_literals;

namespace {

constexpr char kPlayer[] = "p";
constexpr int kClipFrames = 75;  // 3 s at 25 fps

struct Clip {
  const char* name;
  std::string (*make)(int);
  int window_height = 240;  // 180 for 16:9 pictures
  bool sound = false;
  int seconds = 3;
  // The paused seeks made on it; kSeekTargets when null.
  const std::vector<int>* targets = nullptr;
};

// First, 2, forward and back by one, the last frame and the last second.
const std::vector<int> kSeekTargets = {37, 38, 37, 1, 2, kClipFrames, 70, 60, kClipFrames - 1};
// On a 10 s clip whose one key frame is its first picture: seeks whose
// decoding starts at the first frame and whose reading meets the end
// (every frame after 240 or so), in the last second and back out of it.
const std::vector<int> kLastStretchTargets = {100, 230, 240, 245, 249, 250, 248, 120, 250, 226};

// On a 10 s Matroska remux whose video starts after its sound: around the
// frames whose reading meets the end, paused after playing.
const std::vector<int> kVideoAfterSoundTargets = {241, 242, 241, 236, 250, 246, 249, 120, 241};

// None: only the rate, the count and the number told of the open's picture
// are checked (an HLS VOD: libvlc's HLS reader does not land its seeks
// where they are asked yet).
const std::vector<int> kNoTargets;

std::string Mp4(int seconds) { return BarsMp4(seconds); }
std::string SoundMp4(int seconds) { return BarsMp4(seconds, true); }
std::string SoundMp4X264(int seconds) { return SoundMp4X264Defaults(seconds); }
std::string SoundMp4X264Hd(int seconds) { return SoundMp4X264Defaults(seconds, 1280, 720); }
std::string SoundMkv(int seconds) { return SoundMkvRemux(seconds); }
// An HLS VOD over loopback HTTP: its playlist gives no frame rate and its
// MPEG-TS segments start at 1.4 s.
std::string SoundHls(int seconds) { return ServedHlsVod(SoundMp4X264Defaults(seconds)); }

const Clip kClips[] = {
    {"Mp4", Mp4},
    {"Mp4BFrames", BarsMp4BFrames},
    {"Mkv", BarsMkv},
    {"Mp4X264Defaults", BarsMp4X264Defaults},
    {"Avi", BarsAvi},
    {"Webm", BarsWebm},
    // Content that moves, with scene cuts, encoded as films are.
    {"MovingMp4X264Defaults", MovingMp4X264Defaults},
    {"MovingMkvX264Defaults", MovingMkvX264Defaults},
    {"MovingAvi", MovingAvi},
    {"MovingAviMsmpeg4", MovingAviMsmpeg4},
    // With a sound track, each container with the sound codec it usually
    // carries; the Matroska remux starts its video after its audio.
    {"SoundMp4", SoundMp4, 240, true},
    {"SoundMp4X264Defaults", SoundMp4X264, 240, true},
    {"SoundMp4X264Defaults1280x720", SoundMp4X264Hd, 180, true},
    {"SoundMp4X264Defaults10s", SoundMp4X264, 240, true, 10, &kLastStretchTargets},
    {"SoundMkvRemux", SoundMkv, 240, true},
    {"SoundMkvRemux10s", SoundMkv, 240, true, 10, &kVideoAfterSoundTargets},
    {"SoundAvi", SoundAvi, 240, true},
    {"SoundWebm", SoundWebm, 240, true},
    // Filmed-like content with a sound track, each container with its usual
    // sound codec.
    {"MovingSoundMp4", MovingSoundMp4, 240, true},
    {"MovingSoundMkvRemux", MovingSoundMkvRemux, 240, true},
    {"MovingSoundAviAc3", MovingSoundAviAc3, 240, true},
    {"MovingSoundAviAc3_10s", MovingSoundAviAc3, 240, true, 10, &kLastStretchTargets},
    {"MovingSoundAviMp3", MovingSoundAviMp3, 240, true},
    {"MovingSoundWebm", MovingSoundWebm, 240, true},
    {"SoundHls", SoundHls, 240, true, 3, &kNoTargets},
};

// How the seeks come.
enum class How {
  kAfterOpenPausedAtPosition,       // kOpenPauseAtPosition, then frame seeks
  kAfterOpenPausedAtFirstPosition,  // kOpenPauseAtFirstPosition, then frame seeks
  kPausedAfterPlaying,              // kOpenPlay, a pause, then frame seeks
  kPauseAtFrameFromPlaying,         // kOpenPlay; each target: play, mediaPause(k)
  // The first frame seek right at Playing, before the open's own pause and
  // seek: it must not be undone by them.
  kSoonAfterOpenPausedAtPosition,
  kSoonAfterOpenPausedAtFirstPosition,
};

// Where the sound goes: no sound device (these machines, servers), or a
// working output paced like a card (a private PulseAudio null sink).
enum class Sound { kNoDevice, kNullSink };

struct WindowSeekCase {
  Clip clip;
  How how;
  int32_t log_level;
  Sound sound = Sound::kNoDevice;
};

std::string CaseName(const ::testing::TestParamInfo<WindowSeekCase>& info) {
  static const char* const kHow[] = {"AfterPauseAtPosition", "AfterPauseAtFirstPosition",
                                     "PausedAfterPlaying", "PauseAtFrameFromPlaying",
                                     "SoonAfterPauseAtPosition",
                                     "SoonAfterPauseAtFirstPosition"};
  return std::string(info.param.clip.name) + "_" + kHow[int(info.param.how)] + "_level" +
         std::to_string(info.param.log_level) +
         (info.param.sound == Sound::kNullSink ? "_NullSink" : "");
}

// A pause from playing waits for playback each time: fewer.
const std::vector<int> kPauseTargets = {40, 2, 70};

class FrameSeekWindow : public ::testing::TestWithParam<WindowSeekCase> {
 protected:
  void SetUp() override {
    FrameStampModuleFolder() = kStampModuleFolder;
    if (GetParam().sound == Sound::kNullSink) sink_ = std::make_unique<PulseNullSink>();
    display_ = std::make_unique<XvfbDisplay>();
    window_ = std::make_unique<TestWindow>(*display_, 320, GetParam().clip.window_height);
    window_->Fill(Qt::blue);
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", GetParam().log_level, 0};
    ASSERT_EQ(kOk, engine_->initialize(&config));
  }
  void TearDown() override {
    destroyQORAEngine(&engine_);
    window_.reset();
    display_.reset();
    sink_.reset();
    FrameStampModuleFolder().clear();
  }

  bool Open(OpenMode mode, bool from_position) {
    const VideoCanvas canvas{0, window_->WindowId()};
    OpenParam param{};
    param.valid = from_position;
    param.from_position = 1000;
    return engine_->openMediaURLWithCanvas(kPlayer, GetParam().clip.make(GetParam().clip.seconds).c_str(), &canvas,
                                           mode, &param) == kOk;
  }

  int LastTold() const {
    const auto told = handler_.CallsOf(HandlerCall::kFrameIndexChanged);
    return told.empty() ? 0 : int(told.back().a);
  }

  // The frame (from 1) the window holds still after the host was told k
  // (bounded waits); the last grab's frame when none holds still.
  int ShownAfterTold(int k) {
    handler_.WaitUntil([&](const std::vector<HandlerCall>&) { return LastTold() == k; }, 8s);
    std::vector<int> seen;
    const int still = WaitForStillFrame(*window_, 400ms, 10s, &seen);
    return still >= 0 ? still + 1 : (seen.empty() ? -1 : seen.back() + 1);
  }

  std::unique_ptr<PulseNullSink> sink_;
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<TestWindow> window_;
  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
};

TEST_P(FrameSeekWindow, ShowsAndTellsTheFrameAsked) {
  const How how = GetParam().how;
  const bool pause_at_frame = how == How::kPauseAtFrameFromPlaying;
  const bool soon = how == How::kSoonAfterOpenPausedAtPosition ||
                    how == How::kSoonAfterOpenPausedAtFirstPosition;
  if (how == How::kAfterOpenPausedAtPosition || how == How::kSoonAfterOpenPausedAtPosition) {
    ASSERT_TRUE(Open(kOpenPauseAtPosition, true));
  } else if (how == How::kAfterOpenPausedAtFirstPosition ||
             how == How::kSoonAfterOpenPausedAtFirstPosition) {
    ASSERT_TRUE(Open(kOpenPauseAtFirstPosition, true));
  } else {
    ASSERT_TRUE(Open(kOpenPlay, false));
  }
  ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
  if (how == How::kPausedAfterPlaying) {
    ASSERT_GE(WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s), 0);
    ASSERT_EQ(kOk, engine_->mediaPause(kPlayer, -1, false));
  }
  if (!pause_at_frame && !soon) {
    ASSERT_TRUE(handler_.WaitForState(kStatePaused));
    ASSERT_GE(WaitForStillFrame(*window_, 400ms, 10s), 0) << "no picture after the open";
  }
  const Clip& clip = GetParam().clip;
  if (!soon) {
    // The rate is the video's, whatever the container tells.
    float fps = 0.0f;
    ASSERT_EQ(kOk, engine_->mediaGetFps(kPlayer, &fps));
    EXPECT_FLOAT_EQ(float(kBarsFps), fps);
  }
  if (clip.targets == &kNoTargets) {
    int32_t count = 0;
    ASSERT_EQ(kOk, engine_->mediaGetFrameCount(kPlayer, &count));
    EXPECT_EQ(clip.seconds * kBarsFps, count);
    // Frames are numbered from the stream's first picture, wherever its
    // timestamps start: the frame told is the frame on screen.
    const int told = LastTold();
    EXPECT_GT(told, 0);
    EXPECT_EQ(told, ShownAfterTold(told));
  }
  for (int k : pause_at_frame ? kPauseTargets : clip.targets ? *clip.targets : kSeekTargets) {
    SCOPED_TRACE("k = " + std::to_string(k));
    if (pause_at_frame) {
      ASSERT_EQ(kOk, engine_->mediaPlay(kPlayer));
      ASSERT_GE(WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s), 0);
      ASSERT_EQ(kOk, engine_->mediaPause(kPlayer, k, false));
    } else {
      ASSERT_EQ(kOk, engine_->mediaSetFrameIndex(kPlayer, k));
    }
    const int shown = ShownAfterTold(k);
    EXPECT_EQ(k, shown);
    EXPECT_EQ(k, LastTold());
    ExpectFrameReadBack(engine_, kPlayer, k, kBarsFps);
  }
}

std::vector<WindowSeekCase> AllCases() {
  std::vector<WindowSeekCase> cases;
  for (const Clip& clip : kClips) {
    if (clip.targets == &kNoTargets) {
      cases.push_back({clip, How::kAfterOpenPausedAtFirstPosition, 7});
      cases.push_back({clip, How::kAfterOpenPausedAtFirstPosition, 7, Sound::kNullSink});
      continue;
    }
    cases.push_back({clip, How::kAfterOpenPausedAtPosition, 7});
    cases.push_back({clip, How::kAfterOpenPausedAtPosition, 3});
    cases.push_back({clip, How::kAfterOpenPausedAtFirstPosition, 7});
    cases.push_back({clip, How::kPausedAfterPlaying, 7});
    cases.push_back({clip, How::kPausedAfterPlaying, 3});
    cases.push_back({clip, How::kPauseAtFrameFromPlaying, 7});
    cases.push_back({clip, How::kSoonAfterOpenPausedAtPosition, 7});
    cases.push_back({clip, How::kSoonAfterOpenPausedAtFirstPosition, 7});
    if (!clip.sound) continue;
    cases.push_back({clip, How::kAfterOpenPausedAtPosition, 7, Sound::kNullSink});
    cases.push_back({clip, How::kPausedAfterPlaying, 7, Sound::kNullSink});
    cases.push_back({clip, How::kPauseAtFrameFromPlaying, 7, Sound::kNullSink});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameSeekWindow, ::testing::ValuesIn(AllCases()), CaseName);

// A frame seek while playing: the first frame told after it is the frame
// asked, the next ones follow it one by one, and a pause right after holds
// a frame at or after it.
class FrameSeekWhilePlaying : public FrameSeekWindow {
 protected:
  // The frames told after the first `first` ones, from the seek's landing:
  // less those of the playback before it (the targets are away from the
  // frame playing; under load playback skips late pictures), so that a
  // landing on any of the frames after k counts against it.
  std::vector<int> ToldSince(size_t first, int k) const {
    const auto told = handler_.CallsOf(HandlerCall::kFrameIndexChanged);
    std::vector<int> since;
    for (size_t i = first; i < told.size(); ++i) {
      const int frame = int(told[i].a);
      if (since.empty() && (frame < k || frame > k + 4)) continue;
      since.push_back(frame);
    }
    return since;
  }
};

TEST_P(FrameSeekWhilePlaying, TellsTheFrameAskedThenTheNextInTurn) {
  ASSERT_TRUE(Open(kOpenPlay, false));
  ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
  ASSERT_GE(WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s), 0);
  const int targets[] = {40, 10, 55};
  for (size_t round = 0; round < 3; ++round) {
    const int k = targets[round];
    SCOPED_TRACE("k = " + std::to_string(k));
    const size_t before = handler_.CallsOf(HandlerCall::kFrameIndexChanged).size();
    ASSERT_EQ(kOk, engine_->mediaSetFrameIndex(kPlayer, k));
    handler_.WaitUntil([&](const std::vector<HandlerCall>&) { return ToldSince(before, k).size() >= 5; },
                       8s);
    std::vector<int> told = ToldSince(before, k);
    told.resize(std::min<size_t>(told.size(), 5));
    std::vector<int> expected;
    for (int i = 0; i < 5; ++i) expected.push_back(k + i);
    EXPECT_EQ(expected, told);
    ASSERT_EQ(kOk, engine_->mediaPause(kPlayer, -1, false));
    ASSERT_TRUE(handler_.WaitForState(kStatePaused, round + 1));
    EXPECT_GE(WaitForStillFrame(*window_, 400ms, 10s) + 1, k);
    ASSERT_EQ(kOk, engine_->mediaPlay(kPlayer));
    ASSERT_TRUE(handler_.WaitForState(kStatePlaying, round + 2));
  }
}

std::vector<WindowSeekCase> WhilePlayingCases(bool with_sound) {
  std::vector<WindowSeekCase> cases;
  for (const Clip& clip : kClips) {
    if (std::string(clip.name).rfind("Moving", 0) == 0 || clip.targets != nullptr ||
        clip.sound != with_sound)
      continue;
    cases.push_back({clip, How::kPausedAfterPlaying, 7});
    if (clip.sound) cases.push_back({clip, How::kPausedAfterPlaying, 7, Sound::kNullSink});
  }
  return cases;
}

std::string WhilePlayingName(const ::testing::TestParamInfo<WindowSeekCase>& info) {
  return std::string(info.param.clip.name) +
         (info.param.sound == Sound::kNullSink ? "_NullSink" : "");
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameSeekWhilePlaying,
                         ::testing::ValuesIn(WhilePlayingCases(false)), WhilePlayingName);
// With a sound track, without a device and on a null sink paced like a card.
INSTANTIATE_TEST_SUITE_P(SoundClips, FrameSeekWhilePlaying,
                         ::testing::ValuesIn(WhilePlayingCases(true)), WhilePlayingName);

}  // namespace

namespace {

// The counts of frame truth on the clips with a sound track, for the
// measurement script (scripts/frame-truth.sh): 100 random paused seeks and
// 20 seeks while playing, logging at level 7, each counted as shown = asked
// (from the window grab) and told = shown. Slow and a measurement, not a
// check: run by hand with --gtest_also_run_disabled_tests.
class FrameTruthCounts : public FrameSeekWindow {
 protected:
  // The first frame the window shows, and the first the host is told, after
  // a seek to k while playing: the first in [k - 5, k + 10], the playback
  // before the landing left out (the targets are away from it). -1 for none.
  void FirstAfterPlayingSeek(size_t told_before, int k, int* shown, int* told) {
    auto near = [k](int frame) { return frame >= k - 5 && frame <= k + 10; };
    *shown = WaitForFrameOnScreen(*window_, [&](int frame) { return near(frame + 1); }, 3s);
    if (*shown >= 0) ++*shown;
    *told = -1;
    handler_.WaitUntil(
        [&](const std::vector<HandlerCall>&) {
          const auto calls = handler_.CallsOf(HandlerCall::kFrameIndexChanged);
          for (size_t i = told_before; i < calls.size(); ++i)
            if (near(int(calls[i].a))) return *told = int(calls[i].a), true;
          return false;
        },
        3s);
  }
};

TEST_P(FrameTruthCounts, DISABLED_RandomPausedAndPlayingSeeks) {
  const Clip& clip = GetParam().clip;
  ASSERT_TRUE(Open(kOpenPlay, false));
  ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
  ASSERT_GE(WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s), 0);
  ASSERT_EQ(kOk, engine_->mediaPause(kPlayer, -1, false));
  ASSERT_TRUE(handler_.WaitForState(kStatePaused));
  ASSERT_GE(WaitForStillFrame(*window_, 400ms, 10s), 0);
  const int frames = clip.seconds * kBarsFps;
  std::mt19937 random(26);
  std::uniform_int_distribution<int> any(1, frames);
  int paused_asked = 0, paused_told = 0;
  std::string wrong;
  for (int i = 0; i < 100; ++i) {
    const int k = any(random);
    ASSERT_EQ(kOk, engine_->mediaSetFrameIndex(kPlayer, k));
    const int shown = ShownAfterTold(k);
    paused_asked += shown == k;
    paused_told += LastTold() == shown;
    if (shown != k || LastTold() != shown)
      wrong += " " + std::to_string(k) + ":" + std::to_string(shown) + "/" +
               std::to_string(LastTold());
  }
  // While playing: each round plays from a paused seek to a frame well
  // before the target, then seeks; a pause after ends the round.
  std::uniform_int_distribution<int> target(30, frames - 12);
  int playing_asked = 0, playing_told = 0, rounds = 0;
  for (; rounds < 20; ++rounds) {
    const int k = target(random);
    const int from = k - 25;
    ASSERT_EQ(kOk, engine_->mediaSetFrameIndex(kPlayer, from));
    ShownAfterTold(from);
    ASSERT_EQ(kOk, engine_->mediaPlay(kPlayer));
    ASSERT_TRUE(handler_.WaitForState(kStatePlaying, size_t(rounds) + 2));
    ASSERT_GE(WaitForFrameOnScreen(*window_, [&](int f) { return f + 1 > from; }, 10s), 0);
    const size_t before = handler_.CallsOf(HandlerCall::kFrameIndexChanged).size();
    ASSERT_EQ(kOk, engine_->mediaSetFrameIndex(kPlayer, k));
    int shown = -1, told = -1;
    FirstAfterPlayingSeek(before, k, &shown, &told);
    playing_asked += shown == k;
    playing_told += told == shown;
    if (shown != k || told != shown)
      wrong += " playing " + std::to_string(k) + ":" + std::to_string(shown) + "/" +
               std::to_string(told);
    ASSERT_EQ(kOk, engine_->mediaPause(kPlayer, -1, false));
    ASSERT_TRUE(handler_.WaitForState(kStatePaused, size_t(rounds) + 2));
  }
  std::cout << "truth " << clip.name << (GetParam().sound == Sound::kNullSink ? "_NullSink" : "")
            << ": paused shown=asked " << paused_asked << "/100 told=shown " << paused_told
            << "/100; playing shown=asked " << playing_asked << "/" << rounds << " told=shown "
            << playing_told << "/" << rounds << "; wrong (asked:shown/told):"
            << (wrong.empty() ? " none" : wrong) << std::endl;
}

std::vector<WindowSeekCase> TruthCases() {
  std::vector<WindowSeekCase> cases;
  for (const Clip& clip : kClips) {
    if (!clip.sound || clip.targets != nullptr) continue;
    cases.push_back({clip, How::kPausedAfterPlaying, 7});
    cases.push_back({clip, How::kPausedAfterPlaying, 7, Sound::kNullSink});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameTruthCounts, ::testing::ValuesIn(TruthCases()),
                         WhilePlayingName);

}  // namespace
