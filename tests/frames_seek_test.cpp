// Frame numbers of a real bars clip (25 fps, 3 s, 75 frames) and where a
// frame seek while paused really lands: the picture is read back from its
// pixels (a synchronous snapshot of the memory output), the host's reports
// are recorded. The frame-stamp filter puts the displayed pictures' own
// timestamps into libvlc's log, so the host hears of the frame really shown
// as well as of the frame it asked for.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <iostream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qora_sdk.h"
#include "support/child_process.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "vlc_modules/frame_stamp.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

constexpr int kClipFrames = 75;

struct Landing {
  int shown = -1;             // index (from 1) of the picture on screen
  std::vector<int64_t> told;  // indices the host heard of after the seek
  bool broken = false;        // snapshots came, but never of a bars frame
};

class PausedBars {
 public:
  explicit PausedBars(const std::string& clip) {
    qora_test::EnableFrameStampFilter();
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
    engine_->initialize(&config);
    OpenParam param{};
    param.fetch_frames = true;  // memory output, headless, paced in real time
    param.fetched_frames_count = 0;
    opened_ = engine_->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay,
                                              &param) == kOk &&
              handler_.WaitForState(kStatePlaying) &&
              // Paused before the first picture the video output would not
              // be set up yet: pause on a picture.
              handler_.WaitForCount(HandlerCall::kVideoFrame, 3) &&
              engine_->mediaPause("p", -1, false) == kOk && handler_.WaitForState(kStatePaused);
  }
  ~PausedBars() { destroyQORAEngine(&engine_); }

  bool opened() const { return opened_; }
  RecordingHandler& handler() { return handler_; }
  IMPEngine* engine() const { return engine_; }

  // mediaSetFrameIndex(k), then waits for the host to hear of k, and reads
  // what is on screen from synchronous snapshots until two in a row show the
  // same bars frame: the seek's picture has then been displayed. (While
  // paused the memory output is not handed the new picture; the snapshot
  // comes from the video output.) Waiting for a report with the picture's
  // own timestamp instead would wait for ever when the confirmation of k
  // comes first and the picture turns out to be k as well: its stamp is
  // then nothing new for the host.
  Landing SeekTo(int32_t k) {
    const size_t told_before = handler_.Count(HandlerCall::kFrameIndexChanged);
    Landing landing;
    if (engine_->mediaSetFrameIndex("p", k) != kOk) return landing;
    const bool heard = handler_.WaitUntil([&](const std::vector<HandlerCall>& calls) {
      size_t told = 0;
      for (const HandlerCall& call : calls)
        if (call.kind == HandlerCall::kFrameIndexChanged && ++told > told_before && call.a == k)
          return true;
      return false;
    });
    if (!heard) return landing;
    // A broken landing stays broken until the next seek: after a few
    // attempts without a bars frame there is none to wait for.
    int previous = -1, without_bars = 0;
    for (int attempt = 0; attempt < 20 && without_bars < 5; ++attempt) {
      const int shown = Snapshot(k, attempt);
      if (shown >= 0 && shown == previous) {
        landing.shown = shown + 1;
        break;
      }
      without_bars = shown < 0 ? without_bars + 1 : 0;
      previous = shown;
    }
    landing.broken = landing.shown < 0 && previous < 0;
    const auto told = handler_.CallsOf(HandlerCall::kFrameIndexChanged);
    for (size_t i = told_before; i < told.size(); ++i) landing.told.push_back(told[i].a);
    return landing;
  }

 private:
  // The bars frame (from 0) of a synchronous snapshot; -1 when none.
  int Snapshot(int32_t k, int attempt) {
    const size_t snapshots_before = handler_.Count(HandlerCall::kSnapshotVideoFrame);
    const std::string path =
        QDir(dir_.path()).filePath(QString("seek_%1_%2.png").arg(k).arg(attempt)).toStdString();
    if (engine_->mediaTakeSnapshot("p", path.c_str(), true, 0, 0, 0) != kOk ||
        !handler_.WaitForCount(HandlerCall::kSnapshotVideoFrame, snapshots_before + 1))
      return -1;
    const HandlerCall shot = handler_.CallsOf(HandlerCall::kSnapshotVideoFrame).back();
    const QImage picture(shot.pixels.data(), int(shot.a), int(shot.b), QImage::Format_RGBA8888);
    return qora_test::DecodeFrameNumber(picture);
  }

  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
  bool opened_ = false;
};

TEST(FrameNumbers, CountAndIndexOfTheBarsClip) {
  PausedBars bars(qora_test::BarsMp4(3));
  ASSERT_TRUE(bars.opened());
  int32_t count = 0;
  ASSERT_EQ(kOk, bars.engine()->mediaGetFrameCount("p", &count));
  EXPECT_EQ(kClipFrames, count);
  // While paused after a frame seek the position is the seek's target, so
  // the index is the one asked for.
  for (int32_t k : {1, 26, 40, 74}) {
    ASSERT_EQ(kOk, bars.engine()->mediaSetFrameIndex("p", k));
    int32_t index = 0;
    ASSERT_EQ(kOk, bars.engine()->mediaGetFrameIndex("p", &index));
    EXPECT_EQ(k, index);
  }
}

// A seek past the last frame is made (libvlc clamps it to the end), and
// what the host is told is a frame of the media, the last one: never an
// index past the count, which no picture has.
TEST(FrameNumbers, SeekPastTheEndTellsTheLastFrame) {
  for (int32_t k : {kClipFrames + 1, kClipFrames + 11}) {
    PausedBars bars(qora_test::BarsMp4(3));
    ASSERT_TRUE(bars.opened());
    RecordingHandler& handler = bars.handler();
    const size_t before = handler.Count(HandlerCall::kFrameIndexChanged);
    ASSERT_EQ(kOk, bars.engine()->mediaSetFrameIndex("p", k));
    const auto told_after = [&] {
      std::vector<int64_t> told;
      const auto calls = handler.CallsOf(HandlerCall::kFrameIndexChanged);
      for (size_t i = before; i < calls.size(); ++i) told.push_back(calls[i].a);
      return told;
    };
    EXPECT_TRUE(handler.WaitUntil([&](const std::vector<HandlerCall>&) {
      for (int64_t index : told_after())
        if (index == kClipFrames) return true;
      return false;
    })) << k;
    // Anything still to come from the seek (its confirmation) has come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int64_t index : told_after()) EXPECT_LE(index, kClipFrames) << k;
  }
}

// The frame count is the stream's number of frames, as ffprobe counts
// them, also for lengths that are not whole seconds (libvlc's length in
// milliseconds times a float frame rate reads a hair over the count there),
// and for clips with sound, whose container's length can run from before
// the video's first picture (a Matroska remux of an MP4 with AAC: the video
// starts 21 ms in) or past its last (WebM: the Opus track ends a
// millisecond later). Asked right at Playing, before the first picture,
// and while paused on a picture.
struct CountCase {
  const char* name;
  std::string (*clip)();
};

int32_t FfprobeFrames(const std::string& clip) {
  const qora_test::ProcessResult probe = qora_test::RunProcess(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", clip});
  return probe.exit_code == 0 ? std::stoi(probe.out) : -1;
}

class FrameCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FrameCount, IsTheStreamsNumberOfFrames) {
  const std::string clip = GetParam().clip();
  const int32_t frames = FfprobeFrames(clip);
  ASSERT_GT(frames, 0);
  {
    qora_test::EnableFrameStampFilter();
    RecordingHandler handler;
    IMPEngine* engine = createQORAEngine();
    EngineConfig config{"qora_test", &handler, "", "", "", 3, 0};
    engine->initialize(&config);
    OpenParam param{};
    param.fetch_frames = true;  // memory output, headless
    int32_t count = 0;
    EXPECT_TRUE(engine->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay, &param) ==
                    kOk &&
                handler.WaitForState(kStatePlaying) &&
                engine->mediaGetFrameCount("p", &count) == kOk);
    EXPECT_EQ(frames, count) << "right at Playing";
    destroyQORAEngine(&engine);
  }
  PausedBars bars(clip);
  ASSERT_TRUE(bars.opened());
  int32_t count = 0;
  ASSERT_EQ(kOk, bars.engine()->mediaGetFrameCount("p", &count));
  EXPECT_EQ(frames, count);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FrameCount,
    ::testing::Values(CountCase{"Mp4Seconds", [] { return qora_test::BarsMp4(3); }},
                      CountCase{"Mp4Frames271", [] { return qora_test::BarsMp4Frames(271); }},
                      CountCase{"MkvFrames271", [] { return qora_test::BarsMkvFrames(271); }},
                      CountCase{"Mp4Frames74", [] { return qora_test::BarsMp4Frames(74); }},
                      // libvlc gives AVI lengths in whole seconds.
                      CountCase{"AviFrames270", [] { return qora_test::BarsAviFrames(270); }},
                      CountCase{"AviFrames74", [] { return qora_test::BarsAviFrames(74); }},
                      CountCase{"SoundMp4", [] { return qora_test::SoundMp4X264Defaults(3); }},
                      CountCase{"SoundMkvRemux", [] { return qora_test::SoundMkvRemux(3); }},
                      CountCase{"SoundMkvRemux10s", [] { return qora_test::SoundMkvRemux(10); }},
                      CountCase{"SoundWebm", [] { return qora_test::SoundWebm(3); }},
                      CountCase{"MovingSoundMkvRemux",
                                [] { return qora_test::MovingSoundMkvRemux(3); }},
                      CountCase{"MovingSoundWebm", [] { return qora_test::MovingSoundWebm(3); }},
                      CountCase{"SoundAvi", [] { return qora_test::SoundAvi(3); }}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

struct SeekCase {
  const char* name;
  std::string (*clip)(int);
  int32_t most_early;  // how many frames early a landing may be
};

std::string Mp4(int seconds) { return qora_test::BarsMp4(seconds); }

class FrameSeekLanding : public ::testing::TestWithParam<SeekCase> {};

// The engine seeks to the start of frame k (in MP4 half a millisecond into
// it) and promises that the host hears of k. libvlc's seek is not
// frame-exact with B-frames: there a landing is up to 4 frames early
// (a key frame, every 25th, is met exactly); MP4 without them and Matroska
// land on k. Landings were never late.
TEST_P(FrameSeekLanding, LandsAtOrJustBeforeTheFrameAndTellsTheHostItsIndex) {
  PausedBars bars(GetParam().clip(3));
  ASSERT_TRUE(bars.opened());
  // A paused seek into the last second reads to the end of the stream at
  // once; libvlc then often leaves a broken picture (grey, with fragments of
  // the frame: decoded without its reference) or none, for that seek and the
  // next one. So does the first paused seek after the pause from playing:
  // the decoder finds the video output's pictures held by the pause and
  // loses the key frame. Elsewhere that is rare: most landings must show a
  // frame.
  auto near_end = [](int32_t k) { return k > kClipFrames - 25; };
  int broken_elsewhere = 0;
  int32_t previous = 0;
  for (int32_t k : {13, 38, 8, 26, 63, 51, 70, 40}) {
    const Landing landing = bars.SeekTo(k);
    std::cout << "landing " << GetParam().name << " k=" << k << " shown=" << landing.shown
              << " told=";
    for (int64_t index : landing.told) std::cout << index << ' ';
    std::cout << std::endl;
    SCOPED_TRACE("k = " + std::to_string(k));
    EXPECT_NE(landing.told.end(), std::find(landing.told.begin(), landing.told.end(), k));
    const bool libvlc_may_break = previous == 0 || near_end(k) || near_end(previous);
    previous = k;
    if (landing.broken) {
      std::cout << "broken picture after the seek to " << k << std::endl;
      broken_elsewhere += !libvlc_may_break;
      continue;
    }
    EXPECT_LE(landing.shown, k);
    EXPECT_GE(landing.shown, k - GetParam().most_early);
  }
  EXPECT_LE(broken_elsewhere, 1);
}

INSTANTIATE_TEST_SUITE_P(Containers, FrameSeekLanding,
                         ::testing::Values(SeekCase{"Mp4", Mp4, 0},
                                           SeekCase{"Mp4BFrames", qora_test::BarsMp4BFrames, 4},
                                           SeekCase{"Mkv", qora_test::BarsMkv, 0}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
