// Sound in sync with the picture after frame seeks: a player on a clip whose
// sound is a click at the start of every whole second plays through a
// PulseAudio null sink that paces like a sound card, and the tests record
// what the sink plays (its monitor). At each click heard, the frame the host
// was told last gives the picture's media time; the difference from the
// click's whole second is how far the picture is ahead of the sound. It must
// stay what it was before any seek (the output's own latency is in both),
// after a paused frame seek and a resume, and after a frame seek while
// playing. Without a sound device (libvlc's output without one) there is no
// sound to hear: there the picture must keep playing at the media's pace
// after the same seeks, as with sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/child_process.h"
#include "support/media_clips.h"
#include "support/pulse_sink.h"
#include "support/recording_handler.h"
#include "support/stamp_module.h"

using namespace qora;
using qora_test::ChildProcess;
using qora_test::HandlerCall;
using qora_test::PulseNullSink;
using qora_test::RecordingHandler;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFps = 25.0;
constexpr int kRate = 48000;  // of the recording, one channel
constexpr int kClipSeconds = 10;
// How far the picture's lead over the sound may move from what it was
// before the seeks. People start to see lips out of step at about 40 ms of
// sound early and 120 ms of sound late; libvlc's audio output lets sound run
// up to 40 ms early and 60 ms late before it corrects it, and a resume on a
// busy machine starts near the late bound. Sound later than the picture
// by up to what people do not notice passes; sound early is held tighter.
constexpr double kSoundLateToleranceS = 0.12;
constexpr double kSoundEarlyToleranceS = 0.08;

double Seconds(Clock::time_point t, Clock::time_point origin) {
  return std::chrono::duration<double>(t - origin).count();
}

// The frames told, each with when it was told.
class TimedHandler : public RecordingHandler {
 public:
  struct Told {
    double at;  // seconds since the handler was made
    int frame;
  };
  void onCurRenderFrameIndexChanged(const char* player_uuid, int32_t index,
                                    int64_t timestamp) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      told_.push_back({Seconds(Clock::now(), origin_), index});
    }
    RecordingHandler::onCurRenderFrameIndexChanged(player_uuid, index, timestamp);
  }
  std::vector<Told> TimedTold() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_;
  }
  Clock::time_point origin() const { return origin_; }
  double Now() const { return Seconds(Clock::now(), origin_); }

 private:
  const Clock::time_point origin_ = Clock::now();
  mutable std::mutex mutex_;
  std::vector<Told> told_;
};

// What the null sink plays, recorded from its monitor by parec, each chunk
// with when it came: a sample's time is taken from the chunks around it
// that came soonest after they were played (scheduling only delays one).
class SinkRecorder {
 public:
  explicit SinkRecorder(Clock::time_point origin) : origin_(origin) {
    parec_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "parec", "--device=qora_null.monitor", "--format=s16le", "--rate=" + std::to_string(kRate),
        "--channels=1", "--latency-msec=10", "--raw"});
    reader_ = std::thread([this] { Read(); });
  }
  ~SinkRecorder() { Stop(); }

  void Stop() {
    if (!parec_) return;
    stop_ = true;
    reader_.join();
    parec_->Stop();
    parec_.reset();
  }

  // The times (seconds since the origin) of the clicks heard: the first
  // loud sample after at least half a second without one.
  std::vector<double> Clicks() const {
    std::vector<double> clicks;
    int64_t last_loud = -kRate;
    for (size_t i = 0; i < samples_.size(); ++i) {
      if (std::abs(int(samples_[i])) < 6000) continue;
      if (int64_t(i) - last_loud > kRate / 2) clicks.push_back(TimeOf(int64_t(i)));
      last_loud = int64_t(i);
    }
    return clicks;
  }
  size_t SampleCount() const { return samples_.size(); }
  // Whether the recording has begun, within `timeout` (parec takes a second
  // or two to deliver its first sound).
  bool WaitStarted(std::chrono::milliseconds timeout) const {
    const Clock::time_point until = Clock::now() + timeout;
    while (!started_ && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return started_;
  }

 private:
  struct Chunk {
    int64_t end;    // samples so far, this chunk included
    double origin;  // when sample 0 would have been played, by this chunk
  };

  void Read() {
    std::string bytes, odd;
    while (!stop_) {
      if (!parec_->ReadReportBytes(&bytes, std::chrono::milliseconds(100))) continue;
      const double now = Seconds(Clock::now(), origin_);
      odd += bytes;
      const size_t whole = odd.size() / 2;
      for (size_t i = 0; i < whole; ++i)
        samples_.push_back(int16_t(uint16_t(uint8_t(odd[2 * i])) |
                                   uint16_t(uint8_t(odd[2 * i + 1])) << 8));
      odd.erase(0, whole * 2);
      const int64_t end = int64_t(samples_.size());
      chunks_.push_back({end, now - double(end) / kRate});
      if (end > 0) started_ = true;
    }
  }

  double TimeOf(int64_t sample) const {
    double origin = 1e9;
    for (const Chunk& chunk : chunks_)
      if (std::llabs(chunk.end - sample) < kRate) origin = std::min(origin, chunk.origin);
    return origin + double(sample) / kRate;
  }

  const Clock::time_point origin_;
  std::unique_ptr<ChildProcess> parec_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::vector<int16_t> samples_;  // the reader's until Stop()
  std::vector<Chunk> chunks_;
};

// The picture's media time at `at`: the last frame told by then, and the
// time since (nothing when that frame was told more than a frame and a half
// before, as after a pause).
bool PictureTimeAt(const std::vector<TimedHandler::Told>& told, double at, double* media) {
  const TimedHandler::Told* last = nullptr;
  for (const auto& t : told)
    if (t.at <= at) last = &t;
  if (last == nullptr || at - last->at > 1.5 / kFps) return false;
  *media = (last->frame - 1) / kFps + (at - last->at);
  return true;
}

// A stretch of playing between two moments: the picture's lead over the
// sound at each click heard in it, and the media time the pictures covered
// against the time taken.
struct Stretch {
  explicit Stretch(const char* stretch_name) : name(stretch_name) {}
  const char* name;
  double from = 0, to = 0;
  std::vector<double> leads;
  double pace = 0;
};

void Measure(Stretch* stretch, const std::vector<TimedHandler::Told>& told,
             const std::vector<double>& clicks) {
  for (double click : clicks) {
    double media;
    if (click < stretch->from || click > stretch->to || !PictureTimeAt(told, click, &media))
      continue;
    stretch->leads.push_back(media - std::round(media));
  }
  const TimedHandler::Told* first = nullptr;
  const TimedHandler::Told* last = nullptr;
  for (const auto& t : told) {
    if (t.at < stretch->from || t.at > stretch->to) continue;
    if (first == nullptr) first = &t;
    last = &t;
  }
  if (first != nullptr && last->at > first->at)
    stretch->pace = (last->frame - first->frame) / kFps / (last->at - first->at);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct SyncCase {
  const char* name;
  bool null_sink;
};

class SoundSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SoundSync, PictureAndSoundStayTogetherAfterFrameSeeks) {
  std::unique_ptr<PulseNullSink> sink;
  if (GetParam().null_sink) sink = std::make_unique<PulseNullSink>();
  const std::string clip = qora_test::ClickSoundMp4(kClipSeconds);
  FrameStampModuleFolder() = qora_test::kStampModuleFolder;
  TimedHandler handler;
  std::unique_ptr<SinkRecorder> recorder;
  if (GetParam().null_sink) {
    recorder = std::make_unique<SinkRecorder>(handler.origin());
    ASSERT_TRUE(recorder->WaitStarted(std::chrono::seconds(20))) << "parec recorded nothing";
  }
  IMPEngine* engine = createQORAEngine();
  EngineConfig config{"qora_test", &handler, "", "", "", 7, 0};
  engine->initialize(&config);
  OpenParam param{};
  param.fetch_frames = true;
  param.fetched_frames_count = 0;
  const auto told_at_least = [&](int frame) {
    return handler.WaitUntil([&](const std::vector<HandlerCall>&) {
      const auto told = handler.CallsOf(HandlerCall::kFrameIndexChanged);
      return !told.empty() && told.back().a >= frame;
    });
  };
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay, &param));
  ASSERT_TRUE(handler.WaitForState(kStatePlaying));
  // Before any seek: the clicks at 1 and 2 s.
  Stretch before("before the seeks");
  before.from = handler.Now();
  ASSERT_TRUE(told_at_least(2 * 25 + 15));
  before.to = handler.Now();
  // Paused, a frame seek, then on: the clicks at 5 and 6 s.
  ASSERT_EQ(kOk, engine->mediaPause("p", -1, false));
  ASSERT_TRUE(handler.WaitForState(kStatePaused));
  ASSERT_EQ(kOk, engine->mediaSetFrameIndex("p", 4 * 25 + 13));
  ASSERT_TRUE(handler.WaitUntil([&](const std::vector<HandlerCall>&) {
    const auto told = handler.CallsOf(HandlerCall::kFrameIndexChanged);
    return !told.empty() && told.back().a == 4 * 25 + 13;
  }));
  ASSERT_EQ(kOk, engine->mediaPlay("p"));
  Stretch resumed("after a paused frame seek and a resume");
  resumed.from = handler.Now();
  ASSERT_TRUE(told_at_least(6 * 25 + 15));
  resumed.to = handler.Now();
  // A frame seek while playing, back: the clicks at 3 to 6 s (a loaded
  // machine tells some frames late, and a click is measured only next to a
  // frame told in time).
  ASSERT_EQ(kOk, engine->mediaSetFrameIndex("p", 2 * 25 + 13));
  ASSERT_TRUE(handler.WaitUntil([&](const std::vector<HandlerCall>&) {
    const auto told = handler.CallsOf(HandlerCall::kFrameIndexChanged);
    return !told.empty() && told.back().a < 4 * 25;
  }));
  Stretch sought("after a frame seek while playing");
  sought.from = handler.Now();
  ASSERT_TRUE(told_at_least(6 * 25 + 15));
  sought.to = handler.Now();
  if (recorder) recorder->Stop();
  destroyQORAEngine(&engine);
  FrameStampModuleFolder().clear();

  const auto told = handler.TimedTold();
  const std::vector<double> clicks = recorder ? recorder->Clicks() : std::vector<double>{};
  for (Stretch* stretch : {&before, &resumed, &sought}) Measure(stretch, told, clicks);
  for (Stretch* stretch : {&before, &resumed, &sought}) {
    std::cout << stretch->name << ": pace " << stretch->pace << ", picture ahead of the sound by";
    for (double lead : stretch->leads) std::cout << " " << lead * 1000 << " ms";
    std::cout << std::endl;
  }
  // The picture keeps the media's pace (a stretch is two seconds or more),
  // with sound or without.
  for (const Stretch* stretch : {&before, &resumed, &sought}) {
    EXPECT_GT(stretch->pace, 0.9) << stretch->name;
    EXPECT_LT(stretch->pace, 1.1) << stretch->name;
  }
  if (!recorder) return;
  ASSERT_FALSE(before.leads.empty()) << "no click heard before the seeks, of "
                                     << clicks.size() << " in "
                                     << recorder->SampleCount() << " samples recorded";
  const double reference = Median(before.leads);
  for (const Stretch* stretch : {&resumed, &sought}) {
    ASSERT_FALSE(stretch->leads.empty()) << "no click heard " << stretch->name;
    for (double lead : stretch->leads) {
      // A lead that grew is sound that came later than the picture.
      EXPECT_LE(lead - reference, kSoundLateToleranceS) << stretch->name;
      EXPECT_LE(reference - lead, kSoundEarlyToleranceS) << stretch->name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundSync,
                         ::testing::Values(SyncCase{"NullSink", true},
                                           SyncCase{"NoDevice", false}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
