// soak <minutes> <media folder> [seed] [stamp-module folder]: a host of 8
// players on 10 s clips with sound, driven from 4 host threads and from
// inside the handler for as long as asked: opens in every mode, the random
// operations of the stress test, stops, fetches. Prints the resident size
// every 30 s, each call's count, p50, p99 and max, and the resident size's
// slope after the second minute (MB a minute); records the slope, the
// longest call and the p99 of all calls for run_bench.py.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "modes.h"
#include "player/vlc_instance.h"
#include "support/media_clips.h"
#include "support/pulse_sink.h"
#include "support/random_operations.h"

namespace bench {

namespace {

constexpr int kPlayers = 8;
constexpr int kHostThreads = 4;
constexpr int kClipSeconds = 10;
constexpr int kSampleEverySeconds = 30;
// The first minutes fill libvlc's and the allocator's caches; growth after
// them is what a long run keeps.
constexpr int kSlopeFromSeconds = 120;

// Call durations by call name, from any thread.
class CallTimes {
 public:
  template <typename Call>
  auto Time(const std::string& name, Call call) {
    const int64_t start = WallNs();
    auto result = call();
    const double ms = static_cast<double>(WallNs() - start) / 1e6;
    std::lock_guard<std::mutex> lock(mutex_);
    times_[name].push_back(ms);
    return result;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const auto& entry : times_) count += entry.second.size();
    return count;
  }
  // Prints the table; gives the p99 and the max of all calls together.
  void Print(double* all_p99, double* all_max) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> all;
    std::printf("soak: %-24s %7s %9s %9s %9s\n", "call", "count", "p50 ms", "p99 ms", "max ms");
    for (auto& entry : times_) {
      std::vector<double>& times = entry.second;
      std::sort(times.begin(), times.end());
      all.insert(all.end(), times.begin(), times.end());
      std::printf("soak: %-24s %7zu %9.3f %9.3f %9.3f\n", entry.first.c_str(), times.size(),
                  Quantile(times, 0.5), Quantile(times, 0.99), times.back());
    }
    std::sort(all.begin(), all.end());
    *all_p99 = Quantile(all, 0.99);
    *all_max = all.empty() ? 0 : all.back();
  }

 private:
  static double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
  }
  std::mutex mutex_;
  std::map<std::string, std::vector<double>> times_;  // REQUIRES: mutex_ held
};

std::string PlayerName(int index) { return "soak-p" + std::to_string(index); }

// Calls the getters of another player from inside position reports, as a
// host that shows several players' times does; takes what else comes.
class SoakHandler : public qora::IMPEngineEventHandler {
 public:
  SoakHandler(CallTimes& times) : times_(times) {}
  void Attach(qora::IMPEngine* engine) { engine_.store(engine); }
  void Detach() { engine_.store(nullptr); }

  void onPositionChanged(const char*, uint64_t) override {
    qora::IMPEngine* engine = engine_.load();
    const unsigned turn = turns_++;
    if (engine == nullptr || turn % 4 != 0) return;
    const std::string other = PlayerName(static_cast<int>(turn / 4 % kPlayers));
    times_.Time("handler: getters", [&] {
      uint64_t position = 0;
      int32_t shown = 0, state = 0;
      engine->mediaGetPosition(other.c_str(), &position);
      engine->mediaGetCurRenderFrameIndex(other.c_str(), &shown);
      return engine->mediaGetState(other.c_str(), &state);
    });
  }
  void onVideoFrame(const char*, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t) override {
    if (pixels != nullptr && width > 0 && height > 0)
      checksum += pixels[static_cast<size_t>(width) * height * 4 - 1];
    ++frames;
  }
  void onSnapshotVideoFrame(const char*, const uint8_t*, int32_t, int32_t, int32_t) override {
    ++snapshot_frames;
  }

  std::atomic<uint64_t> frames{0}, snapshot_frames{0}, checksum{0};

 private:
  CallTimes& times_;
  std::atomic<qora::IMPEngine*> engine_{nullptr};
  std::atomic<unsigned> turns_{0};
};

struct Clips {
  std::string mp4, mkv;
};

// One host thread and its two players.
void HostThread(qora::IMPEngine* engine, int index, const Clips& clips, const std::string& folder,
                unsigned seed, int64_t end_ns, CallTimes& times) {
  std::mt19937 random(seed + static_cast<unsigned>(index));
  auto pick = [&](int below) { return qora_test::Pick(random, below); };
  bool open[2] = {false, false};
  int shots = 0;
  const std::string shot_stem = folder + "/shot_t" + std::to_string(index) + "_";
  const std::string fetch_pattern = folder + "/fetch_t" + std::to_string(index) + "_%1.png";
  while (WallNs() < end_ns) {
    const int slot = pick(2);
    const std::string name = PlayerName(2 * index + slot);
    const std::string& clip = pick(2) == 0 ? clips.mp4 : clips.mkv;
    const int draw = pick(100);
    if (!open[slot]) {
      qora::OpenParam param{};
      param.valid = pick(2) == 0;
      param.from_position = static_cast<uint64_t>(pick(kClipSeconds * 1000));
      param.fetch_frames = pick(3) == 0;
      if (param.fetch_frames && pick(2) == 0) param.fetched_frames_count = 1 + pick(3);
      const qora::OpenMode mode = static_cast<qora::OpenMode>(pick(3));
      times.Time("open", [&] {
        return engine->openMediaURLWithCanvas(name.c_str(), clip.c_str(), nullptr, mode, &param);
      });
      open[slot] = true;
    } else if (draw < 5) {
      times.Time("stop", [&] { return engine->mediaStop(name.c_str()); });
      open[slot] = false;
    } else if (draw < 8) {
      // Into files or, without a path, to onSnapshotVideoFrame.
      const bool to_files = pick(2) == 0;
      const uint64_t position = static_cast<uint64_t>(pick(kClipSeconds * 1000 - 500));
      const uint32_t count = 1 + static_cast<uint32_t>(pick(3));
      times.Time("fetch", [&] {
        return engine->fetchVideoFrames(clip.c_str(), position, count, nullptr,
                                        to_files ? fetch_pattern.c_str() : nullptr, nullptr,
                                        true);
      });
    } else {
      const auto op = static_cast<qora_test::Operation>(pick(qora_test::kOperationCount));
      // A few files in turn: a long run does not fill the disk.
      const qora_test::OperationTargets targets{
          [&] { return shot_stem + std::to_string(shots++ % 4) + ".png"; }, clip};
      times.Time(qora_test::kOperationNames[op], [&] {
        return qora_test::RunOperation(engine, name.c_str(), op, random, kClipSeconds, targets);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(300)));
  }
  for (int slot = 0; slot < 2; ++slot)
    times.Time("stop", [&] { return engine->mediaStop(PlayerName(2 * index + slot).c_str()); });
}

// Least-squares slope of (seconds, MB) in MB a minute.
double SlopePerMinute(const std::vector<std::pair<double, double>>& samples) {
  if (samples.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : samples) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(samples.size());
  const double denominator = n * sxx - sx * sx;
  return denominator == 0 ? 0 : 60 * (n * sxy - sx * sy) / denominator;
}

}  // namespace

int SoakMode(const Args& args) {
  const double minutes = std::stod(Arg(args, 0, "5"));
  const std::string media = Arg(args, 1, "/tmp/qora-bench/media");
  const unsigned seed = static_cast<unsigned>(ArgInt(args, 2, 20270102));
  const std::string stamps = Arg(args, 3, "");
  if (!stamps.empty()) qora::FrameStampModuleFolder() = stamps;

  // Sound as on a desktop; without a sound server the players meet no device.
  std::unique_ptr<qora_test::PulseNullSink> sink;
  try {
    sink = std::make_unique<qora_test::PulseNullSink>();
  } catch (const std::runtime_error& error) {
    std::printf("soak: no sound server (%s); playing without a sound device\n", error.what());
  }
  const qora_test::MediaClips made(media);
  const Clips clips{made.MovingSoundMp4(kClipSeconds), made.MovingSoundMkvRemux(kClipSeconds)};
  const std::string folder = ScratchDir("soak");

  CallTimes times;
  SoakHandler handler(times);
  qora::IMPEngine* engine = StartEngine(&handler, 3, nullptr);
  handler.Attach(engine);
  const int64_t start_ns = WallNs();
  const int64_t end_ns = start_ns + static_cast<int64_t>(minutes * 60e9);
  std::printf("soak: %d players, %d host threads, %.1f minutes, seed %u, stamps %s\n", kPlayers,
              kHostThreads, minutes, seed, stamps.empty() ? "off" : "on");
  std::fflush(stdout);

  std::vector<std::thread> threads;
  for (int t = 0; t < kHostThreads; ++t)
    threads.emplace_back(HostThread, engine, t, std::cref(clips), std::cref(folder), seed, end_ns,
                         std::ref(times));

  std::vector<std::pair<double, double>> late;
  double first_mb = 0, last_mb = 0;
  for (int64_t next = start_ns;; next += kSampleEverySeconds * 1000000000LL) {
    while (WallNs() < next) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double seconds = static_cast<double>(next - start_ns) / 1e9;
    const double mb = static_cast<double>(RssKb()) / 1024;
    if (seconds == 0) first_mb = mb;
    last_mb = mb;
    if (seconds >= kSlopeFromSeconds) late.emplace_back(seconds, mb);
    std::printf("soak: %3d:%02d rss %7.1f MB, %zu calls\n", static_cast<int>(seconds) / 60,
                static_cast<int>(seconds) % 60, mb, times.Count());
    std::fflush(stdout);
    if (next >= end_ns) break;
  }
  for (std::thread& thread : threads) thread.join();
  handler.Detach();
  destroyQORAEngine(&engine);

  double p99 = 0, max = 0;
  times.Print(&p99, &max);
  const double slope = SlopePerMinute(late);
  std::printf("soak: rss %.1f MB -> %.1f MB; slope after minute %d: %.2f MB/min; "
              "%llu frames to onVideoFrame, %llu to onSnapshotVideoFrame\n",
              first_mb, last_mb, kSlopeFromSeconds / 60, slope,
              static_cast<unsigned long long>(handler.frames.load()),
              static_cast<unsigned long long>(handler.snapshot_frames.load()));
  std::printf("soak: all calls p99 %.3f ms, max %.3f ms\n", p99, max);
  std::fflush(stdout);
  Record("soak.slope", "ours", slope);
  Record("soak.p99", "ours", p99);
  Record("soak.max", "ours", max);
  return 0;
}

}  // namespace bench
