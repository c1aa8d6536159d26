// Two engines on two host threads at once, each cycling four player names
// through open, random operations and stop on real clips, while libvlc's
// events, time changes and captured frames arrive on libvlc's threads. Twice
// a round each engine's handler calls the engine from inside a handler call
// drawn from the seeded stream (getters, transport, a snapshot, a stop of the
// player the call is about, an open of another player, a destroyQORAEngine
// that must be refused), concurrently with its host thread. The test passes when nothing crashes, every call answers with one of the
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

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/media_clips.h"
#include "support/random_operations.h"
#include "support/watchdog.h"
#include "support/window_playback.h"
#include "support/xvfb.h"

using namespace qora;
using qora_test::Documented;
using qora_test::kOperationCount;
using qora_test::kOperationNames;
using qora_test::Operation;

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

// The handler slots a reentry plan can name.
enum HandlerSlot {
  kOnEvent,
  kOnState,
  kOnPosition,
  kOnFrameIndex,
  kOnVideoFrame,
  kOnSnapshotFrame,
  kOnSnapshotTaken,
  kOnRangeFinished,
  kOnRepeat,
  kHandlerSlotCount,
};

const char* const kHandlerSlotNames[kHandlerSlotCount] = {
    "onPlayerEvent",    "onPlayerStateChanged", "onPositionChanged",
    "onCurRenderFrameIndexChanged", "onVideoFrame", "onSnapshotVideoFrame",
    "onSnapshotTaken",  "onCustomPlayFinished", "onAutoRepeatPlay",
};

// What a handler calls from inside one of its calls, for the player that
// call is about (an open names the engine's handler-only player instead).
enum Reentry {
  kReGetters,
  kRePause,
  kRePlay,
  kReSeek,
  kReSetFrame,
  kReSnapshot,
  kReStop,
  kReOpenOther,
  kReDestroyEngine,
  kReentryCount,
};

const char* const kReentryNames[kReentryCount] = {
    "getters", "pause", "play", "seek fraction", "set frame", "snapshot",
    "stop",    "open other", "destroy engine",
};

// Drawn by the worker from its seeded stream; carried out by the first call
// of `slot` that comes while it is armed.
struct ReentryPlan {
  HandlerSlot slot = kOnEvent;
  Reentry what = kReGetters;
  float fraction = 0;
  int32_t frame = 1;
};

// Counts what the engines tell, from any thread, and carries out one
// reentry plan at a time from inside the call it names: the engine's own
// operations, called on libvlc's threads, the stop caller's and the
// engine's workers while the worker calls the same engine.
class StressHandler : public IMPEngineEventHandler {
 public:
  // Before the engine's first open; `watch_slot` is this handler's slot of
  // the watchdog.
  void Attach(IMPEngine* engine, qora_test::Watchdog* watchdog, size_t watch_slot,
              std::string other_name, std::string shot_prefix) {
    engine_ = engine;
    watchdog_ = watchdog;
    watch_slot_ = watch_slot;
    other_name_ = std::move(other_name);
    shot_prefix_ = std::move(shot_prefix);
  }
  // Replaces a plan that has not run yet.
  void Arm(const ReentryPlan& plan) {
    std::lock_guard<std::mutex> lock(plan_mutex_);
    plan_ = plan;
    armed_ = true;
  }
  // No plan runs after this returns: the engine is about to go.
  void Disarm() {
    std::unique_lock<std::mutex> lock(plan_mutex_);
    armed_ = false;
    plan_done_.wait(lock, [this] { return !running_; });
  }

  void onPlayerEvent(const char* uuid, int32_t code, const char*) override {
    ++events;
    if (code == kEventTimeChanged) ++time_changes;
    Reenter(kOnEvent, uuid);
  }
  void onPlayerStateChanged(const char* uuid, int32_t, int32_t) override {
    ++states;
    Reenter(kOnState, uuid);
  }
  void onPositionChanged(const char* uuid, uint64_t) override {
    ++positions;
    Reenter(kOnPosition, uuid);
  }
  void onCurRenderFrameIndexChanged(const char* uuid, int32_t, int64_t) override {
    ++frame_indexes;
    Reenter(kOnFrameIndex, uuid);
  }
  void onVideoFrame(const char* uuid, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t) override {
    // Touches the buffer as a host would: it must be whole and readable.
    if (pixels != nullptr && width > 0 && height > 0)
      checksum += pixels[0] + pixels[static_cast<size_t>(width) * height * 4 - 1];
    ++video_frames;
    Reenter(kOnVideoFrame, uuid);
  }
  void onSnapshotVideoFrame(const char* uuid, const uint8_t*, int32_t, int32_t,
                            int32_t) override {
    ++snapshot_frames;
    Reenter(kOnSnapshotFrame, uuid);
  }
  void onSnapshotTaken(const char* uuid, const char*, int32_t) override {
    ++snapshots_taken;
    Reenter(kOnSnapshotTaken, uuid);
  }
  void onCustomPlayFinished(const char* uuid, uint64_t, uint64_t) override {
    ++ranges_finished;
    Reenter(kOnRangeFinished, uuid);
  }
  void onAutoRepeatPlay(const char* uuid) override {
    ++repeats;
    Reenter(kOnRepeat, uuid);
  }

  std::atomic<uint64_t> events{0}, time_changes{0}, states{0}, positions{0},
      frame_indexes{0}, video_frames{0}, snapshot_frames{0}, snapshots_taken{0},
      ranges_finished{0}, repeats{0}, checksum{0};
  // Per reentry: carried out, answered kOk, answered with a code the
  // engine does not document.
  std::array<std::atomic<int>, kReentryCount> reentries{}, reentries_ok{}, undocumented{};

 private:
  void Reenter(HandlerSlot slot, const char* uuid) {
    ReentryPlan plan;
    {
      std::lock_guard<std::mutex> lock(plan_mutex_);
      if (!armed_ || running_ || plan_.slot != slot || uuid == nullptr || *uuid == 0) return;
      plan = plan_;
      armed_ = false;
      running_ = true;
    }
    const std::string name = plan.what == kReOpenOther ? other_name_ : std::string(uuid);
    watchdog_->Enter(watch_slot_, std::string(kReentryNames[plan.what]) + " " + name +
                                      " inside " + kHandlerSlotNames[slot] + " of " + uuid);
    const ErrorCode code = Carry(plan, name.c_str());
    watchdog_->Leave(watch_slot_);
    ++reentries[plan.what];
    if (code == kOk) ++reentries_ok[plan.what];
    if (!Documented(code)) ++undocumented[plan.what];
    {
      std::lock_guard<std::mutex> lock(plan_mutex_);
      running_ = false;
    }
    plan_done_.notify_all();
  }

  ErrorCode Carry(const ReentryPlan& plan, const char* uuid) {
    switch (plan.what) {
      case kReGetters:
        return qora_test::CallGetters(engine_, uuid);
      case kRePause:
        return engine_->mediaPause(uuid, -1, false);
      case kRePlay:
        return engine_->mediaPlay(uuid);
      case kReSeek:
        return engine_->mediaSetPositionPercentage(uuid, plan.fraction);
      case kReSetFrame:
        return engine_->mediaSetFrameIndex(uuid, plan.frame);
      case kReSnapshot: {
        const std::string path = shot_prefix_ + std::to_string(shots_++) + ".png";
        return engine_->mediaTakeSnapshot(uuid, path.c_str(), false, 0, 0, 0);
      }
      case kReStop:
        return engine_->mediaStop(uuid);
      case kReOpenOther: {
        const OpenParam param{};
        return engine_->openMediaURLWithCanvas(uuid, qora_test::BarsMp4(3).c_str(), nullptr,
                                               kOpenPlay, &param);
      }
      case kReDestroyEngine: {
        IMPEngine* engine = engine_;
        destroyQORAEngine(&engine);
        if (engine != engine_) {
          // Everything after this would run on a freed engine.
          std::fprintf(stderr,
                       "stress: destroyQORAEngine inside %s deleted the engine (seed %u)\n",
                       kHandlerSlotNames[plan.slot], Seed());
          std::fflush(nullptr);
          std::_Exit(EXIT_FAILURE);
        }
        return kOk;
      }
      case kReentryCount:
        break;
    }
    return kOk;
  }

  // Set by Attach before any player exists, constant after.
  IMPEngine* engine_ = nullptr;
  qora_test::Watchdog* watchdog_ = nullptr;
  size_t watch_slot_ = 0;
  std::string other_name_;
  std::string shot_prefix_;
  std::mutex plan_mutex_;
  std::condition_variable plan_done_;
  ReentryPlan plan_;      // REQUIRES: plan_mutex_ held
  bool armed_ = false;    // REQUIRES: plan_mutex_ held
  bool running_ = false;  // REQUIRES: plan_mutex_ held
  // Only the running plan touches it, one at a time.
  int shots_ = 0;
};

struct Tally {
  std::array<int, kOperationCount> runs{};
  std::array<int, kOperationCount> ok{};
  int opens = 0;
  int stops = 0;
  int reached_playing = 0;
  int stopped_from_handler = 0;  // gone before it played: a handler stopped it
};

// One host thread: its own engine, its own names, its own random stream.
class Worker {
 public:
  Worker(int index, qora_test::Watchdog& watchdog, uintptr_t window, const std::string& folder)
      : index_(index), watchdog_(watchdog), window_(window), folder_(folder),
        random_(Seed() + static_cast<unsigned>(index)) {
    for (int n = 0; n < kNamesPerEngine; ++n)
      names_.push_back("e" + std::to_string(index) + "-p" + std::to_string(n));
  }

  // The watchdog's slot of this worker's handler.
  static size_t HandlerWatchSlot(int index) { return size_t(kEngines + index); }

  void Run() {
    watchdog_.Enter(index_, "createQORAEngine and initialize");
    qora_test::EnginePtr engine = qora_test::MakeEngine(&handler_);
    engine_ = engine.get();
    const std::string other = "e" + std::to_string(index_) + "-h";
    handler_.Attach(engine_, &watchdog_, HandlerWatchSlot(index_), other,
                    QDir(QString::fromStdString(folder_))
                        .filePath(QString("handler_e%1_").arg(index_))
                        .toStdString());
    for (int round = 0; round < kRoundsPerEngine; ++round) {
      const std::string& name = names_[round % kNamesPerEngine];
      ArmReentry();
      Open(name, round);
      for (int op = 0; op < kOperationsPerRound; ++op) {
        if (op == kOperationsPerRound / 2) ArmReentry();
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
    Stop(other);
    watchdog_.Enter(index_, "waiting for the handler's last reentry");
    handler_.Disarm();
    watchdog_.Enter(index_, "destroyQORAEngine");
    engine.reset();
    watchdog_.Leave(index_);
    finished_ = true;
  }

  const StressHandler& handler() const { return handler_; }
  const Tally& tally() const { return tally_; }
  bool finished() const { return finished_; }

 private:
  int Pick(int below) { return qora_test::Pick(random_, below); }

  // The handler's next call of a drawn slot calls the engine from inside.
  void ArmReentry() {
    ReentryPlan plan;
    plan.slot = static_cast<HandlerSlot>(Pick(kHandlerSlotCount));
    plan.what = static_cast<Reentry>(Pick(kReentryCount));
    plan.fraction = static_cast<float>(Pick(101)) / 100;
    plan.frame = 1 + Pick(80);
    handler_.Arm(plan);
  }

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
    bool gone = false;
    while (Clock::now() < deadline) {
      gone = engine_->mediaGetState(name.c_str(), &state) == kPlayerNotFound;
      if (gone || state == kStatePlaying || state == kStatePaused || state == kStateEnded)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (gone)
      ++tally_.stopped_from_handler;
    else if (state == kStatePlaying || state == kStatePaused || state == kStateEnded)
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
    watchdog_.Enter(index_, std::string(kOperationNames[op]) + " " + name);
    const qora_test::OperationTargets targets{
        [this] {
          return QDir(QString::fromStdString(folder_))
              .filePath(QString("shot_e%1_%2.png").arg(index_).arg(shots_++))
              .toStdString();
        },
        qora_test::BarsMp4(3)};
    const ErrorCode code =
        qora_test::RunOperation(engine_, name.c_str(), op, random_, 3, targets);
    Check(code, std::string(kOperationNames[op]) + " " + name);
    ++tally_.runs[op];
    if (code == kOk) ++tally_.ok[op];
  }

  const int index_;
  qora_test::Watchdog& watchdog_;
  const uintptr_t window_;
  const std::string folder_;
  std::mt19937 random_;
  std::vector<std::string> names_;
  StressHandler handler_;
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
    total.stopped_from_handler += worker->tally().stopped_from_handler;
  }
  int operations = 0;
  for (int op = 0; op < kOperationCount; ++op) {
    std::printf("stress:   %-14s %4d runs, %4d kOk\n", kOperationNames[op], total.runs[op],
                total.ok[op]);
    operations += total.runs[op];
  }
  std::printf("stress: %d operations, %d opens (%d playing, %d stopped from a handler first), "
              "%d stops\n",
              operations, total.opens, total.reached_playing, total.stopped_from_handler,
              total.stops);
  for (int what = 0; what < kReentryCount; ++what) {
    int runs = 0, ok = 0;
    for (const auto& worker : workers) {
      runs += worker->handler().reentries[what].load();
      ok += worker->handler().reentries_ok[what].load();
    }
    std::printf("stress:   from a handler: %-14s %4d runs, %4d kOk\n", kReentryNames[what],
                runs, ok);
  }
  for (size_t e = 0; e < workers.size(); ++e) {
    const StressHandler& h = workers[e]->handler();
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

  qora_test::Watchdog watchdog(2 * kEngines, kStuckAfter,
                               "stress, seed " + std::to_string(Seed()));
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
    int reentries = 0;
    for (int what = 0; what < kReentryCount; ++what) {
      reentries += workers[e]->handler().reentries[what].load();
      EXPECT_EQ(0, workers[e]->handler().undocumented[what].load())
          << kReentryNames[what] << " from a handler gave a code the engine does not document";
    }
    // The handler really called the engine from inside its calls.
    EXPECT_GT(reentries, 0);
  }
}

TEST(Stress, TwoEnginesOnTwoThreads) { RunStress(false); }

TEST(Stress, TwoEnginesOnTwoThreadsWithFrameStamps) { RunStress(true); }

}  // namespace
