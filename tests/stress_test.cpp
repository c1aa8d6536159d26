// Two engines on two host threads at once, each cycling four player names
// through open, random operations and stop on real clips, while libvlc's
// events, time changes and captured frames arrive on libvlc's threads. The
// test passes when nothing crashes, every call answers with one of the
// documented codes and every round ends; a call that never returns (a
// deadlock) ends the process through the watchdog with a message naming the
// operation. Run in the ThreadSanitizer build, it is the main source of
// races between host threads and libvlc's.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/media_clips.h"
#include "support/window_playback.h"
#include "support/xvfb.h"

using namespace qora;

namespace {

using Clock = std::chrono::steady_clock;

const char kModuleFolder[] = QORA_TEST_BINARY_DIR "/../qora_sdk/plugins";

// Printed, so that a failing run can be repeated with QORA_STRESS_SEED.
constexpr unsigned kDefaultSeed = 20261222;
constexpr int kEngines = 2;
constexpr int kNamesPerEngine = 4;
constexpr int kRoundsPerEngine = 12;
constexpr int kOperationsPerRound = 12;
// Far above any call's normal time, also under the sanitizers: a call
// that has not returned by then waits for something that never comes.
constexpr std::chrono::seconds kStuckAfter(120);
// How long an open may take to reach a playing (or already finished) state.
constexpr std::chrono::seconds kOpenWait(30);

unsigned Seed() {
  const char* text = std::getenv("QORA_STRESS_SEED");
  return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                         : kDefaultSeed;
}

// Counts what the engines tell, from any thread; never calls back.
class CountingHandler : public IMPEngineEventHandler {
 public:
  void onPlayerEvent(const char*, int32_t code, const char*) override {
    ++events;
    if (code == kEventTimeChanged) ++time_changes;
  }
  void onPlayerStateChanged(const char*, int32_t, int32_t) override { ++states; }
  void onPositionChanged(const char*, uint64_t) override { ++positions; }
  void onCurRenderFrameIndexChanged(const char*, int32_t, int64_t) override {
    ++frame_indexes;
  }
  void onVideoFrame(const char*, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t) override {
    // Touches the buffer as a host would: it must be whole and readable.
    if (pixels != nullptr && width > 0 && height > 0)
      checksum += pixels[0] + pixels[static_cast<size_t>(width) * height * 4 - 1];
    ++video_frames;
  }
  void onSnapshotVideoFrame(const char*, const uint8_t*, int32_t, int32_t,
                            int32_t) override {
    ++snapshot_frames;
  }
  void onSnapshotTaken(const char*, const char*, int32_t) override { ++snapshots_taken; }
  void onCustomPlayFinished(const char*, uint64_t, uint64_t) override { ++ranges_finished; }
  void onAutoRepeatPlay(const char*) override { ++repeats; }

  std::atomic<uint64_t> events{0}, time_changes{0}, states{0}, positions{0},
      frame_indexes{0}, video_frames{0}, snapshot_frames{0}, snapshots_taken{0},
      ranges_finished{0}, repeats{0}, checksum{0};
};

// Ends the process with a message when a worker has been inside one call
// for kStuckAfter: a hang then fails the test instead of the whole run.
class Watchdog {
 public:
  explicit Watchdog(int workers) : doing_(workers), since_(workers, Clock::now()) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Enter(int worker, std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    doing_[worker] = std::move(what);
    since_[worker] = Clock::now();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; })) {
      for (size_t worker = 0; worker < doing_.size(); ++worker) {
        if (Clock::now() - since_[worker] < kStuckAfter) continue;
        std::fprintf(stderr,
                     "stress watchdog: engine %zu has been in \"%s\" for over %lld s: "
                     "deadlock (seed %u)\n",
                     worker, doing_[worker].c_str(),
                     static_cast<long long>(kStuckAfter.count()), Seed());
        std::fflush(stderr);
        PrintAllStacks();
        std::_Exit(EXIT_FAILURE);
      }
    }
  }

  // A hang is rare and inside libvlc: every thread's stack, from gdb where
  // the machine has it, shows where.
  static void PrintAllStacks() {
    const std::string command = "command -v gdb >/dev/null && gdb -q -batch -p " +
                                std::to_string(getpid()) +
                                " -ex 'thread apply all bt' 1>&2 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "stress watchdog: no stacks (gdb missing or failed)\n");
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;                    // REQUIRES: mutex_ held
  std::vector<std::string> doing_;       // REQUIRES: mutex_ held
  std::vector<Clock::time_point> since_; // REQUIRES: mutex_ held
  std::thread thread_;
};

enum Operation {
  kPause,
  kPauseAtFrame,
  kPlay,
  kSeekMs,
  kSeekFraction,
  kSetFrameIndex,
  kNextFrame,
  kVolume,
  kRate,
  kLoopCount,
  kRange,
  kSnapshot,
  kSyncSnapshot,
  kGetters,
  kReopen,
  kOperationCount,
};

const char* const kOperationNames[kOperationCount] = {
    "pause",     "pause at frame", "play",     "seek ms",    "seek fraction",
    "set frame", "next frame",     "volume",   "rate",       "loop count",
    "range",     "snapshot",       "sync snapshot", "getters",  "reopen",
};

bool Documented(ErrorCode code) {
  return code == kOk || code == kPlayerNotFound || code == kInvalidParam;
}

struct Tally {
  std::array<int, kOperationCount> runs{};
  std::array<int, kOperationCount> ok{};
  int opens = 0;
  int stops = 0;
  int reached_playing = 0;
};

// One host thread: its own engine, its own names, its own random stream.
class Worker {
 public:
  Worker(int index, Watchdog& watchdog, uintptr_t window, const std::string& folder)
      : index_(index), watchdog_(watchdog), window_(window), folder_(folder),
        random_(Seed() + static_cast<unsigned>(index)) {
    for (int n = 0; n < kNamesPerEngine; ++n)
      names_.push_back("e" + std::to_string(index) + "-p" + std::to_string(n));
  }

  void Run() {
    watchdog_.Enter(index_, "createQORAEngine and initialize");
    qora_test::EnginePtr engine = qora_test::MakeEngine(&handler_);
    engine_ = engine.get();
    for (int round = 0; round < kRoundsPerEngine; ++round) {
      const std::string& name = names_[round % kNamesPerEngine];
      Open(name, round);
      for (int op = 0; op < kOperationsPerRound; ++op) {
        // Mostly the player just opened, sometimes the one before it.
        const std::string& target =
            Pick(3) == 0 ? names_[(round + kNamesPerEngine - 1) % kNamesPerEngine] : name;
        Operate(target, static_cast<Operation>(Pick(kOperationCount)));
        std::this_thread::sleep_for(std::chrono::milliseconds(Pick(40)));
      }
      // At most two players per engine play at once.
      Stop(names_[(round + kNamesPerEngine - 1) % kNamesPerEngine]);
    }
    for (const std::string& name : names_) Stop(name);
    watchdog_.Enter(index_, "destroyQORAEngine");
    engine.reset();
    watchdog_.Enter(index_, "finished");
    finished_ = true;
  }

  const CountingHandler& handler() const { return handler_; }
  const Tally& tally() const { return tally_; }
  bool finished() const { return finished_; }

 private:
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  void Check(ErrorCode code, const std::string& what) {
    EXPECT_TRUE(Documented(code)) << "engine " << index_ << ": " << what << " gave " << code;
  }

  void Open(const std::string& name, int round) {
    const std::string clip = qora_test::BarsMp4(3, round % 3 == 1);
    OpenParam param{};
    // Every other open captures frames into memory; some of those also save
    // the first frames as numbered files.
    param.fetch_frames = round % 2 == 0;
    const std::string pattern =
        QDir(QString::fromStdString(folder_))
            .filePath(QString("e%1_r%2_%3.png").arg(index_).arg(round).arg("%1"))
            .toStdString();
    if (param.fetch_frames && Pick(2) == 0) {
      param.fetched_frames_count = 2;
      param.fetched_frames_file_full_path_format = pattern.c_str();
    }
    param.valid = Pick(2) == 0;
    param.from_position = static_cast<uint64_t>(Pick(2000));
    const OpenMode mode = static_cast<OpenMode>(Pick(3));
    // Engine 0 mostly draws into the window, engine 1 mostly runs headless.
    const bool in_window = window_ != 0 && (index_ == 0 ? Pick(3) != 0 : Pick(3) == 0);
    const VideoCanvas canvas{0, window_};
    watchdog_.Enter(index_, "open " + name);
    const ErrorCode opened =
        engine_->openMediaURLWithCanvas(name.c_str(), clip.c_str(),
                                        in_window ? &canvas : nullptr, mode, &param);
    EXPECT_EQ(kOk, opened) << "engine " << index_ << " open " << name;
    ++tally_.opens;
    // Bounded: the clip may also have reached its end already.
    const Clock::time_point deadline = Clock::now() + kOpenWait;
    int32_t state = kStateIdle;
    while (Clock::now() < deadline) {
      engine_->mediaGetState(name.c_str(), &state);
      if (state == kStatePlaying || state == kStatePaused || state == kStateEnded) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (state == kStatePlaying || state == kStatePaused || state == kStateEnded)
      ++tally_.reached_playing;
    else
      ADD_FAILURE() << "engine " << index_ << ": " << name << " never played (state "
                    << state << ")";
  }

  void Stop(const std::string& name) {
    watchdog_.Enter(index_, "stop " + name);
    const ErrorCode stopped = engine_->mediaStop(name.c_str());
    Check(stopped, "stop " + name);
    if (stopped == kOk) ++tally_.stops;
  }

  void Operate(const std::string& name, Operation op) {
    const char* uuid = name.c_str();
    watchdog_.Enter(index_, std::string(kOperationNames[op]) + " " + name);
    ErrorCode code = kOk;
    switch (op) {
      case kPause:
        code = engine_->mediaPause(uuid, -1, Pick(2) == 0);
        break;
      case kPauseAtFrame:
        code = engine_->mediaPause(uuid, 1 + Pick(75), false);
        break;
      case kPlay:
        code = engine_->mediaPlay(uuid);
        break;
      case kSeekMs:
        code = engine_->mediaSetPosition(uuid, static_cast<uint64_t>(Pick(3200)));
        break;
      case kSeekFraction:
        code = engine_->mediaSetPositionPercentage(uuid, static_cast<float>(Pick(101)) / 100);
        break;
      case kSetFrameIndex:
        code = engine_->mediaSetFrameIndex(uuid, 1 + Pick(80));
        break;
      case kNextFrame:
        code = engine_->mediaPlayNextFrame(uuid);
        break;
      case kVolume:
        code = engine_->mediaSetVolume(uuid, Pick(101));
        break;
      case kRate: {
        const float rates[] = {0.5f, 1.0f, 1.5f, 2.0f};
        code = engine_->mediaSetRate(uuid, rates[Pick(4)]);
        break;
      }
      case kLoopCount:
        code = engine_->mediaSetLoopCount(uuid, 1 + Pick(3));
        break;
      case kRange: {
        const uint64_t start = static_cast<uint64_t>(Pick(1500));
        const PlayParam range{true, start, start + 300 + static_cast<uint64_t>(Pick(1000))};
        code = engine_->mediaPlayWithCustomPolicy(uuid, static_cast<PlayMode>(Pick(4)), &range);
        break;
      }
      case kSnapshot:
      case kSyncSnapshot: {
        const std::string path =
            QDir(QString::fromStdString(folder_))
                .filePath(QString("shot_e%1_%2.png").arg(index_).arg(shots_++))
                .toStdString();
        code = engine_->mediaTakeSnapshot(uuid, path.c_str(), op == kSyncSnapshot, 0, 0, 0);
        break;
      }
      case kGetters: {
        uint64_t position = 0, duration = 0;
        float fraction = 0, fps = 0, rate = 0;
        int32_t state = 0, index = 0, shown = 0, count = 0, volume = 0;
        Check(engine_->mediaGetPosition(uuid, &position), "get position");
        Check(engine_->mediaGetPositionPercentage(uuid, &fraction), "get fraction");
        Check(engine_->mediaGetDuration(uuid, &duration), "get duration");
        Check(engine_->mediaGetFrameIndex(uuid, &index), "get frame index");
        Check(engine_->mediaGetCurRenderFrameIndex(uuid, &shown), "get frame shown");
        Check(engine_->mediaGetFrameCount(uuid, &count), "get frame count");
        Check(engine_->mediaGetFps(uuid, &fps), "get fps");
        Check(engine_->mediaGetRate(uuid, &rate), "get rate");
        Check(engine_->mediaGetVolume(uuid, &volume), "get volume");
        code = engine_->mediaGetState(uuid, &state);
        break;
      }
      case kReopen: {
        // A new media on a player that plays: the old media's threads may
        // still be delivering while the player takes the new options.
        OpenParam param{};
        param.fetch_frames = Pick(2) == 0;
        code = engine_->openMediaURLWithCanvas(uuid, qora_test::BarsMp4(3).c_str(), nullptr,
                                               static_cast<OpenMode>(Pick(3)), &param);
        break;
      }
      case kOperationCount:
        break;
    }
    Check(code, std::string(kOperationNames[op]) + " " + name);
    ++tally_.runs[op];
    if (code == kOk) ++tally_.ok[op];
  }

  const int index_;
  Watchdog& watchdog_;
  const uintptr_t window_;
  const std::string folder_;
  std::mt19937 random_;
  std::vector<std::string> names_;
  CountingHandler handler_;
  IMPEngine* engine_ = nullptr;
  Tally tally_;
  int shots_ = 0;
  bool finished_ = false;
};

void PrintFigures(const std::vector<std::unique_ptr<Worker>>& workers) {
  std::printf("stress: seed %u, %d engines x %d rounds x %d operations\n", Seed(), kEngines,
              kRoundsPerEngine, kOperationsPerRound);
  Tally total;
  for (const auto& worker : workers) {
    for (int op = 0; op < kOperationCount; ++op) {
      total.runs[op] += worker->tally().runs[op];
      total.ok[op] += worker->tally().ok[op];
    }
    total.opens += worker->tally().opens;
    total.stops += worker->tally().stops;
    total.reached_playing += worker->tally().reached_playing;
  }
  int operations = 0;
  for (int op = 0; op < kOperationCount; ++op) {
    std::printf("stress:   %-14s %4d runs, %4d kOk\n", kOperationNames[op], total.runs[op],
                total.ok[op]);
    operations += total.runs[op];
  }
  std::printf("stress: %d operations, %d opens (%d playing), %d stops\n", operations,
              total.opens, total.reached_playing, total.stops);
  for (size_t e = 0; e < workers.size(); ++e) {
    const CountingHandler& h = workers[e]->handler();
    std::printf(
        "stress: engine %zu heard %llu events (%llu time changes), %llu states, %llu "
        "positions, %llu frame indexes, %llu video frames, %llu snapshot frames, %llu "
        "snapshot files, %llu repeats, %llu ranges finished\n",
        e, (unsigned long long)h.events.load(), (unsigned long long)h.time_changes.load(),
        (unsigned long long)h.states.load(), (unsigned long long)h.positions.load(),
        (unsigned long long)h.frame_indexes.load(), (unsigned long long)h.video_frames.load(),
        (unsigned long long)h.snapshot_frames.load(),
        (unsigned long long)h.snapshots_taken.load(), (unsigned long long)h.repeats.load(),
        (unsigned long long)h.ranges_finished.load());
  }
  std::fflush(stdout);
}

void RunStress(bool frame_stamps) {
  // Read once, when the first player of the process creates libvlc's
  // instance: each case runs in a process of its own.
  FrameStampModuleFolder() = frame_stamps ? kModuleFolder : "/nonexistent";
  qora_test::XvfbDisplay display;
  qora_test::TestWindow window(display);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.path().toStdString();
  // Made before the threads start, so that they do not race to make it.
  qora_test::BarsMp4(3);
  qora_test::BarsMp4(3, true);

  Watchdog watchdog(kEngines);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int e = 0; e < kEngines; ++e)
    workers.push_back(std::make_unique<Worker>(e, watchdog, window.WindowId(), path));
  std::vector<std::thread> threads;
  for (auto& worker : workers) threads.emplace_back([&worker] { worker->Run(); });
  for (std::thread& thread : threads) thread.join();
  PrintFigures(workers);

  for (size_t e = 0; e < workers.size(); ++e) {
    SCOPED_TRACE("engine " + std::to_string(e));
    EXPECT_TRUE(workers[e]->finished());
    EXPECT_EQ(kRoundsPerEngine, workers[e]->tally().opens);
    // The operations really raced libvlc's threads.
    EXPECT_GT(workers[e]->handler().time_changes.load(), 0u);
    EXPECT_GT(workers[e]->handler().video_frames.load(), 0u);
  }
}

TEST(Stress, TwoEnginesOnTwoThreads) { RunStress(false); }

TEST(Stress, TwoEnginesOnTwoThreadsWithFrameStamps) { RunStress(true); }

}  // namespace
