// Exact frame seeks while paused, with the frame-stamp module: from
// mediaSetFrameIndex to the host being told the frame (the stamp of the
// picture on screen), and from mediaPlayNextFrame to the next frame told.
// Steps forward and back through a long key-frame interval, from a paused
// seek to a frame a given distance after a key frame (StepMode). The
// reference, mpv's exact seek, frame-step and frame-back-step on the same
// clip and targets, is driven by run_bench.py over mpv's JSON IPC.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "modes.h"
#include "player/vlc_instance.h"

namespace bench {

namespace {

constexpr int kWaitMs = 3000;

// The last frame told, and when.
class SeekHandler : public qora::IMPEngineEventHandler {
 public:
  void onPlayerStateChanged(const char*, int32_t state, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    cv_.notify_all();
  }
  void onVideoFrame(const char*, const uint8_t*, int32_t, int32_t, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    cv_.notify_all();
  }
  void onCurRenderFrameIndexChanged(const char*, int32_t frame_index, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    told_ = frame_index;
    told_ns_ = WallNs();
    cv_.notify_all();
  }
  bool WaitState(int32_t state) {
    return WaitFor(mutex_, cv_, kWaitMs * 3, [&] { return state_ == state; });
  }
  bool WaitFrames(int count) {
    return WaitFor(mutex_, cv_, kWaitMs * 3, [&] { return frames_ >= count; });
  }
  // The time the host was told `frame`, or 0 when it was not within the wait.
  int64_t WaitTold(int32_t frame) {
    WaitFor(mutex_, cv_, kWaitMs, [&] { return told_ == frame; });
    std::lock_guard<std::mutex> lock(mutex_);
    return told_ == frame ? told_ns_ : 0;
  }
  int32_t Told() {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t state_ = -1;
  int frames_ = 0;
  int32_t told_ = 0;
  int64_t told_ns_ = 0;
};

// Opens the clip with the memory output (headless, paced in real time) and
// pauses it; false when it does not get there.
bool OpenPaused(qora::IMPEngine* engine, SeekHandler& handler, const std::string& clip,
                int32_t* count) {
  qora::OpenParam param{};
  param.fetch_frames = true;
  param.fetched_frames_count = 0;
  return engine->openMediaURLWithCanvas("seek", clip.c_str(), nullptr, qora::kOpenPlay,
                                        &param) == qora::kOk &&
         handler.WaitState(qora::kStatePlaying) && handler.WaitFrames(3) &&
         engine->mediaPause("seek", -1, false) == qora::kOk &&
         handler.WaitState(qora::kStatePaused) &&
         engine->mediaGetFrameCount("seek", count) == qora::kOk;
}

}  // namespace

// seek <seeks> <clip> <module folder> <seed> <frames to leave out at the end>
// <tag>: paused exact seeks to random frames, each followed by one step.
int SeekMode(const Args& args) {
  const int seeks = ArgInt(args, 0, 20);
  const std::string clip = Arg(args, 1, "");
  qora::FrameStampModuleFolder() = Arg(args, 2, kNoStampModule);
  const int seed = ArgInt(args, 3, 7);
  const int end_margin = ArgInt(args, 4, 0);
  const std::string tag = Arg(args, 5, "mp4");
  SeekHandler handler;
  // Logging off: the frame on screen must not depend on it.
  qora::IMPEngine* engine = StartEngine(&handler, 7, nullptr);
  int32_t count = 0;
  const bool ready = OpenPaused(engine, handler, clip, &count) && count > end_margin + 1;
  if (!ready) {
    destroyQORAEngine(&engine);
    return 1;
  }
  std::mt19937 random(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> target(1, count - end_margin - 1);
  int exact = 0, stepped = 0;
  for (int i = 0; i < seeks; ++i) {
    const int k = target(random);
    const int64_t asked = WallNs();
    engine->mediaSetFrameIndex("seek", k);
    const int64_t told = handler.WaitTold(k);
    Record("seek.exact." + tag, "ours", (told != 0 ? told - asked : kWaitMs * 1e6) / 1e6);
    exact += told != 0;
    const int32_t from = handler.Told();
    const int64_t step = WallNs();
    engine->mediaPlayNextFrame("seek");
    const int64_t next = handler.WaitTold(from + 1);
    Record("seek.step." + tag, "ours", (next != 0 ? next - step : kWaitMs * 1e6) / 1e6);
    stepped += next != 0;
  }
  Record("seek.exact_share." + tag, "ours", 100.0 * exact / seeks);
  Record("seek.step_share." + tag, "ours", 100.0 * stepped / seeks);
  engine->mediaStop("seek");
  destroyQORAEngine(&engine);
  return 0;
}

// step <rounds> <clip> <module folder> <tag> <steps> <distance>...: for each
// distance d, rounds of a paused exact seek to the frame d after the first
// key frame, `steps` steps forward, each timed from mediaPlayNextFrame to
// the next frame told, and `steps` back (mediaSetFrameIndex(current - 1)).
int StepMode(const Args& args) {
  const int rounds = ArgInt(args, 0, 3);
  const std::string clip = Arg(args, 1, "");
  qora::FrameStampModuleFolder() = Arg(args, 2, kNoStampModule);
  const std::string tag = Arg(args, 3, "1080p");
  const int steps = ArgInt(args, 4, 10);
  std::vector<int> distances;
  for (size_t i = 5; i < args.size(); ++i) distances.push_back(ArgInt(args, i, 10));
  SeekHandler handler;
  qora::IMPEngine* engine = StartEngine(&handler, 7, nullptr);
  int32_t count = 0;
  if (!OpenPaused(engine, handler, clip, &count)) {
    destroyQORAEngine(&engine);
    return 1;
  }
  int forward = 0, back = 0, asked = 0;
  for (int distance : distances) {
    const std::string figure = tag + ".d" + std::to_string(distance);
    for (int round = 0; round < rounds; ++round) {
      // Frames count from 1: the first key frame is frame 1.
      const int start = 1 + distance;
      if (start + steps > count) break;
      engine->mediaSetFrameIndex("seek", start);
      if (handler.WaitTold(start) == 0) continue;
      for (int i = 1; i <= steps; ++i) {
        const int64_t t = WallNs();
        engine->mediaPlayNextFrame("seek");
        const int64_t told = handler.WaitTold(start + i);
        Record("step.forward." + figure, "ours", (told != 0 ? told - t : kWaitMs * 1e6) / 1e6);
        forward += told != 0;
      }
      const int top = handler.Told();
      for (int i = 1; i <= steps; ++i) {
        const int64_t t = WallNs();
        engine->mediaSetFrameIndex("seek", top - i);
        const int64_t told = handler.WaitTold(top - i);
        Record("step.back." + figure, "ours", (told != 0 ? told - t : kWaitMs * 1e6) / 1e6);
        back += told != 0;
      }
      asked += steps;
    }
  }
  if (asked > 0) {
    Record("step.forward_share." + tag, "ours", 100.0 * forward / asked);
    Record("step.back_share." + tag, "ours", 100.0 * back / asked);
  }
  engine->mediaStop("seek");
  destroyQORAEngine(&engine);
  return 0;
}

}  // namespace bench
