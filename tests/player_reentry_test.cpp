// Engine calls made from inside the host's handlers. Each handler is made to
// fire by a real player "p", and the first time it fires for p it calls, from
// inside: mediaStop of p, getters of p, an open of another player "q", or
// destroyQORAEngine. None may deadlock or crash. The stop returns at once and
// completes once the handler has returned: p is gone, its Stopped state has
// been delivered and its name opens again. A getter answers with a sensible
// value. q plays. destroyQORAEngine is refused with a critical line and leaves
// the engine and p working, and the test's own destroyQORAEngine succeeds.
// A call that does not return ends the process through the watchdog, with the
// case and the call in the message.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/stamp_module.h"
#include "support/watchdog.h"
#include "support/xvfb.h"

using namespace qora;
using namespace qora_test;

namespace {

constexpr char kPlayer[] = "p";
constexpr char kOther[] = "q";
// Far above any engine call's normal time, also under the sanitizers.
constexpr std::chrono::seconds kStuckAfter(20);
// Loops and ranges take a few seconds of playback before their handler.
constexpr std::chrono::seconds kFireWait(40);
enum WatchSlot : size_t { kTestThread, kInHandler, kWatchSlots };

// What plays p and makes the handler fire.
enum class Capture {
  kNone,          // into the window
  kFrames,        // fetch_frames into memory, nothing saved
  kFramesNoFile,  // fetch_frames, two frames with neither a path nor a pattern
};
enum class Then {
  kNothing,        // the open alone
  kSetFrameIndex,  // an explicit frame seek, reported back
  kSyncSnapshot,
  kAsyncSnapshot,
  kRangeOnce,      // a range looped once: finished
  kRangeLooped,    // a range looped three times: repeated
};

struct Trigger {
  const char* name;
  HandlerCall::Kind kind;
  const char* handler;
  bool stamps;  // the frame-stamp module loaded
  Capture capture;
  int32_t media_loops;  // mediaSetLoopCount right after the open; 0: none
  Then then;
  int clip_seconds;
  bool pauses;  // p pauses as the handler fires
};

const Trigger kTriggers[] = {
    {"StateChanged", HandlerCall::kStateChanged, "onPlayerStateChanged", false, Capture::kNone,
     0, Then::kNothing, 3, false},
    {"PlayerEvent", HandlerCall::kPlayerEvent, "onPlayerEvent", false, Capture::kNone, 0,
     Then::kNothing, 3, false},
    {"PositionChanged", HandlerCall::kPositionChanged, "onPositionChanged", false,
     Capture::kNone, 0, Then::kNothing, 3, false},
    {"FrameIndexStamped", HandlerCall::kFrameIndexChanged, "onCurRenderFrameIndexChanged", true,
     Capture::kNone, 0, Then::kNothing, 3, false},
    {"FrameIndexReported", HandlerCall::kFrameIndexChanged, "onCurRenderFrameIndexChanged",
     false, Capture::kNone, 0, Then::kSetFrameIndex, 3, false},
    {"VideoFrame", HandlerCall::kVideoFrame, "onVideoFrame", false, Capture::kFrames, 0,
     Then::kNothing, 3, false},
    {"SnapshotFrame", HandlerCall::kSnapshotVideoFrame, "onSnapshotVideoFrame", false,
     Capture::kNone, 0, Then::kSyncSnapshot, 3, false},
    {"CapturedFrameWithoutFile", HandlerCall::kSnapshotVideoFrame, "onSnapshotVideoFrame",
     false, Capture::kFramesNoFile, 0, Then::kNothing, 3, false},
    {"SnapshotTaken", HandlerCall::kSnapshotTaken, "onSnapshotTaken", false, Capture::kNone, 0,
     Then::kAsyncSnapshot, 3, false},
    {"RangePlayedOnce", HandlerCall::kCustomPlayFinished, "onCustomPlayFinished", false,
     Capture::kNone, 0, Then::kRangeOnce, 3, true},
    {"RangeLooped", HandlerCall::kAutoRepeatPlay, "onAutoRepeatPlay", false, Capture::kNone, 0,
     Then::kRangeLooped, 3, false},
    {"MediaLooped", HandlerCall::kAutoRepeatPlay, "onAutoRepeatPlay", false, Capture::kNone, 2,
     Then::kNothing, 2, false},
};

void PrintTo(const Trigger& row, std::ostream* out) { *out << row.name; }

enum class Action { kStopSamePlayer, kGetters, kOpenOther, kDestroyEngine };

struct ActionRow {
  const char* name;
  Action action;
};

const ActionRow kActions[] = {
    {"StopSamePlayer", Action::kStopSamePlayer},
    {"GettersOfSamePlayer", Action::kGetters},
    {"OpenOtherPlayer", Action::kOpenOther},
    {"DestroyEngine", Action::kDestroyEngine},
};

void PrintTo(const ActionRow& row, std::ostream* out) { *out << row.name; }

// Not a code the engine gives: the call was not made.
constexpr ErrorCode kNotCalled = static_cast<ErrorCode>(-1);

// What the action saw inside the handler. Written there once; read by the
// test's thread only after the handler has said the action is over.
struct Outcome {
  ErrorCode stop = kNotCalled;
  ErrorCode state_code = kNotCalled, position_code = kNotCalled,
            duration_code = kNotCalled, shown_code = kNotCalled;
  int32_t state = -1;
  uint64_t position = 0, duration = 0;
  int32_t shown = -1;
  ErrorCode open = kNotCalled;
  bool engine_kept = false;
  bool refusal_logged = false;
  ErrorCode state_after_destroy = kNotCalled;
  int32_t state_after = -1;
};

// Records every call and runs the armed action once, inside the first call of
// the armed kind for p, on whichever thread makes it.
class ReentryHandler : public RecordingHandler {
 public:
  void Arm(HandlerCall::Kind kind, std::function<void()> act) {
    std::lock_guard<std::mutex> lock(act_mutex_);
    kind_ = kind;
    act_ = std::move(act);
    armed_ = true;
  }
  // From here on no call acts; waits for one still acting (the watchdog
  // bounds it).
  void Disarm() {
    std::unique_lock<std::mutex> lock(act_mutex_);
    armed_ = false;
    acted_.wait(lock, [this] { return !started_ || finished_; });
  }
  bool WaitStarted(std::chrono::milliseconds timeout) { return WaitFor(started_, timeout); }
  bool WaitFinished(std::chrono::milliseconds timeout) { return WaitFor(finished_, timeout); }

  void onPlayerEvent(const char* uuid, int32_t code, const char* text) override {
    RecordingHandler::onPlayerEvent(uuid, code, text);
    Fire(HandlerCall::kPlayerEvent, uuid);
  }
  void onPlayerStateChanged(const char* uuid, int32_t state, int32_t extra) override {
    RecordingHandler::onPlayerStateChanged(uuid, state, extra);
    Fire(HandlerCall::kStateChanged, uuid);
  }
  void onPositionChanged(const char* uuid, uint64_t position) override {
    RecordingHandler::onPositionChanged(uuid, position);
    Fire(HandlerCall::kPositionChanged, uuid);
  }
  void onCurRenderFrameIndexChanged(const char* uuid, int32_t index,
                                    int64_t timestamp) override {
    RecordingHandler::onCurRenderFrameIndexChanged(uuid, index, timestamp);
    Fire(HandlerCall::kFrameIndexChanged, uuid);
  }
  void onVideoFrame(const char* uuid, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t format) override {
    RecordingHandler::onVideoFrame(uuid, pixels, width, height, format);
    Fire(HandlerCall::kVideoFrame, uuid);
  }
  void onSnapshotVideoFrame(const char* uuid, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t format) override {
    RecordingHandler::onSnapshotVideoFrame(uuid, pixels, width, height, format);
    Fire(HandlerCall::kSnapshotVideoFrame, uuid);
  }
  void onSnapshotTaken(const char* uuid, const char* path, int32_t value) override {
    RecordingHandler::onSnapshotTaken(uuid, path, value);
    Fire(HandlerCall::kSnapshotTaken, uuid);
  }
  void onCustomPlayFinished(const char* uuid, uint64_t start, uint64_t end) override {
    RecordingHandler::onCustomPlayFinished(uuid, start, end);
    Fire(HandlerCall::kCustomPlayFinished, uuid);
  }
  void onAutoRepeatPlay(const char* uuid) override {
    RecordingHandler::onAutoRepeatPlay(uuid);
    Fire(HandlerCall::kAutoRepeatPlay, uuid);
  }

 private:
  void Fire(HandlerCall::Kind kind, const char* uuid) {
    std::function<void()> act;
    {
      std::lock_guard<std::mutex> lock(act_mutex_);
      if (!armed_ || kind != kind_ || uuid == nullptr || std::string(uuid) != kPlayer) return;
      armed_ = false;
      started_ = true;
      act = std::move(act_);
    }
    acted_.notify_all();
    act();
    {
      std::lock_guard<std::mutex> lock(act_mutex_);
      finished_ = true;
    }
    acted_.notify_all();
  }
  bool WaitFor(const bool& flag, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(act_mutex_);
    return acted_.wait_for(lock, timeout, [&] { return flag; });
  }

  std::mutex act_mutex_;
  std::condition_variable acted_;
  // REQUIRES: act_mutex_ held, for all five.
  HandlerCall::Kind kind_ = HandlerCall::kPlayerEvent;
  std::function<void()> act_;
  bool armed_ = false;
  bool started_ = false;
  bool finished_ = false;
};

bool IsStateOf(const HandlerCall& call, const char* uuid, int32_t state) {
  return call.kind == HandlerCall::kStateChanged && call.player_uuid == uuid && call.a == state;
}

class PlayerReentry : public ::testing::TestWithParam<std::tuple<Trigger, ActionRow>> {
 protected:
  const Trigger& trigger() const { return std::get<0>(GetParam()); }
  Action action() const { return std::get<1>(GetParam()).action; }

  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    watchdog_ = std::make_unique<Watchdog>(kWatchSlots, kStuckAfter,
                                           std::string(info->name()));
    // Read when p creates the process's libvlc instance.
    FrameStampModuleFolder() = trigger().stamps ? kStampModuleFolder : "/nonexistent";
    clip_ = BarsMp4(trigger().clip_seconds);
    other_clip_ = BarsMp4(3);
    display_ = std::make_unique<XvfbDisplay>();
    window_ = std::make_unique<TestWindow>(*display_);
    // Read once here: an open inside a handler runs off the window's thread.
    window_id_ = window_->WindowId();
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
    ASSERT_EQ(kOk, engine_->initialize(&config));
    if (action() == Action::kDestroyEngine) log_ = std::make_unique<LogCapture>();
    handler_.Arm(trigger().kind, [this] { Act(); });
  }

  void TearDown() override {
    handler_.Disarm();
    if (engine_ != nullptr) {
      Watchdog::Scope scope(*watchdog_, kTestThread,
                            "destroyQORAEngine from the test's thread after the case");
      destroyQORAEngine(&engine_);
      EXPECT_EQ(nullptr, engine_);
    }
    log_.reset();
    window_.reset();
    display_.reset();
    FrameStampModuleFolder().clear();
    watchdog_.reset();
  }

  // A call made on the test's thread, under the watchdog.
  template <typename Call>
  auto OnTestThread(const std::string& what, Call call) {
    Watchdog::Scope scope(*watchdog_, kTestThread, what + " from the test's thread");
    return call();
  }
  // A call made by the action, inside the handler, under the watchdog.
  template <typename Call>
  auto InHandler(const std::string& what, Call call) {
    Watchdog::Scope scope(*watchdog_, kInHandler,
                          what + " inside " + trigger().handler + " (" + trigger().name + ")");
    return call();
  }

  ErrorCode Open(const char* uuid, const std::string& clip, Capture capture) {
    OpenParam param{};
    param.fetch_frames = capture != Capture::kNone;
    if (capture == Capture::kFramesNoFile) {
      param.fetched_frames_count = 2;
      param.fetched_frames_file_full_path = "";
      param.fetched_frames_file_full_path_format = "";
    }
    // q gets a window of libvlc's own on the display.
    const VideoCanvas canvas{0, window_id_};
    const bool in_window = capture == Capture::kNone && std::string(uuid) == kPlayer;
    return engine_->openMediaURLWithCanvas(uuid, clip.c_str(), in_window ? &canvas : nullptr,
                                           kOpenPlay, &param);
  }

  // Waits for a call that `match` takes among those from index `from` on.
  bool WaitForCall(const std::function<bool(const HandlerCall&)>& match, size_t from = 0) {
    return handler_.WaitUntil([&](const std::vector<HandlerCall>& calls) {
      for (size_t i = from; i < calls.size(); ++i)
        if (match(calls[i])) return true;
      return false;
    });
  }
  size_t CallsSoFar() const { return handler_.Calls().size(); }

  // Polls `done`, each poll under the watchdog, until it holds; bounded.
  bool Poll(const std::string& what, const std::function<bool()>& done) {
    return handler_.WaitUntil(
        [&](const std::vector<HandlerCall>&) { return OnTestThread(what, done); });
  }
  int32_t StateOf(const char* uuid, ErrorCode* code = nullptr) {
    int32_t state = -1;
    const ErrorCode got = engine_->mediaGetState(uuid, &state);
    if (code != nullptr) *code = got;
    return state;
  }

  // On the test's thread: opens p and makes the trigger's handler fire.
  void Fire() {
    const Trigger& row = trigger();
    ASSERT_EQ(kOk, OnTestThread("openMediaURLWithCanvas(p)",
                                [&] { return Open(kPlayer, clip_, row.capture); }));
    if (row.media_loops != 0) {
      ASSERT_EQ(kOk, OnTestThread("mediaSetLoopCount(p)", [&] {
                  return engine_->mediaSetLoopCount(kPlayer, row.media_loops);
                }));
    }
    if (row.then == Then::kNothing) return;
    ASSERT_TRUE(WaitForCall(
        [](const HandlerCall& call) { return IsStateOf(call, kPlayer, kStatePlaying); }))
        << "p never played";
    switch (row.then) {
      case Then::kSetFrameIndex: {
        ASSERT_TRUE(Poll("mediaGetFrameCount(p)", [&] {
          int32_t count = 0;
          return engine_->mediaGetFrameCount(kPlayer, &count) == kOk && count > 0;
        }));
        ASSERT_EQ(kOk, OnTestThread("mediaSetFrameIndex(p)",
                                    [&] { return engine_->mediaSetFrameIndex(kPlayer, 40); }));
        break;
      }
      case Then::kSyncSnapshot:
      case Then::kAsyncSnapshot: {
        // A picture in the window to take.
        ASSERT_TRUE(Poll("mediaGetPosition(p)", [&] {
          uint64_t position = 0;
          return engine_->mediaGetPosition(kPlayer, &position) == kOk && position >= 300;
        }));
        const bool sync = row.then == Then::kSyncSnapshot;
        const std::string path = QDir(dir_.path()).filePath("shot.png").toStdString();
        const ErrorCode taken = OnTestThread("mediaTakeSnapshot(p)", [&] {
          return engine_->mediaTakeSnapshot(kPlayer, path.c_str(), sync, 0, 0, 0);
        });
        // A stop asked by the handler may already have removed p.
        if (action() == Action::kStopSamePlayer && sync)
          EXPECT_TRUE(taken == kOk || taken == kPlayerNotFound) << taken;
        else
          EXPECT_EQ(kOk, taken);
        break;
      }
      case Then::kRangeOnce:
      case Then::kRangeLooped: {
        ASSERT_TRUE(Poll("mediaGetDuration(p)", [&] {
          uint64_t duration = 0;
          return engine_->mediaGetDuration(kPlayer, &duration) == kOk && duration > 0;
        }));
        const bool once = row.then == Then::kRangeOnce;
        const PlayParam range = once ? PlayParam{true, 500, 1500} : PlayParam{true, 1000, 1600};
        ASSERT_EQ(kOk, OnTestThread("mediaSetLoopCount(p)", [&] {
                    return engine_->mediaSetLoopCount(kPlayer, once ? 1 : 3);
                  }));
        ASSERT_EQ(kOk, OnTestThread("mediaPlayWithCustomPolicy(p)", [&] {
                    return engine_->mediaPlayWithCustomPolicy(kPlayer, kPlayRangeLoop, &range);
                  }));
        break;
      }
      case Then::kNothing:
        break;
    }
  }

  // Inside the handler's first call for p.
  void Act() {
    switch (action()) {
      case Action::kStopSamePlayer:
        outcome_.stop = InHandler("mediaStop(p)", [&] { return engine_->mediaStop(kPlayer); });
        break;
      case Action::kGetters:
        outcome_.state_code = InHandler("mediaGetState(p)", [&] {
          return engine_->mediaGetState(kPlayer, &outcome_.state);
        });
        outcome_.position_code = InHandler("mediaGetPosition(p)", [&] {
          return engine_->mediaGetPosition(kPlayer, &outcome_.position);
        });
        outcome_.duration_code = InHandler("mediaGetDuration(p)", [&] {
          return engine_->mediaGetDuration(kPlayer, &outcome_.duration);
        });
        outcome_.shown_code = InHandler("mediaGetCurRenderFrameIndex(p)", [&] {
          return engine_->mediaGetCurRenderFrameIndex(kPlayer, &outcome_.shown);
        });
        break;
      case Action::kOpenOther:
        outcome_.open = InHandler("openMediaURLWithCanvas(q)",
                                  [&] { return Open(kOther, other_clip_, Capture::kNone); });
        break;
      case Action::kDestroyEngine: {
        const size_t logged = log_->Messages().size();
        IMPEngine* engine = engine_;
        InHandler("destroyQORAEngine", [&] { destroyQORAEngine(&engine); });
        outcome_.engine_kept = engine == engine_;
        const std::vector<CapturedMessage> messages = log_->Messages();
        for (size_t i = logged; i < messages.size(); ++i)
          if (messages[i].type == QtCriticalMsg &&
              messages[i].text.find("destroyQORAEngine") != std::string::npos)
            outcome_.refusal_logged = true;
        // Nothing is left to call when the engine is gone.
        if (outcome_.engine_kept)
          outcome_.state_after_destroy =
              InHandler("mediaGetState(p) after the refused destroyQORAEngine", [&] {
                return engine_->mediaGetState(kPlayer, &outcome_.state_after);
              });
        break;
      }
    }
  }

  void ExpectStoppedAndGone() {
    EXPECT_EQ(kOk, outcome_.stop);
    EXPECT_TRUE(WaitForCall(
        [](const HandlerCall& call) { return IsStateOf(call, kPlayer, kStateStopped); }))
        << "p's Stopped state was never delivered";
    EXPECT_TRUE(Poll("mediaGetState(p)", [&] {
      ErrorCode code = kOk;
      StateOf(kPlayer, &code);
      return code == kPlayerNotFound;
    })) << "p is still registered after the stop";
    const size_t from = CallsSoFar();
    ASSERT_EQ(kOk, OnTestThread("openMediaURLWithCanvas(p) again",
                                [&] { return Open(kPlayer, clip_, trigger().capture); }));
    EXPECT_TRUE(WaitForCall(
        [](const HandlerCall& call) { return IsStateOf(call, kPlayer, kStatePlaying); }, from))
        << "the name p, opened again, never played";
  }

  void ExpectSensibleGetters() {
    const uint64_t length = uint64_t(trigger().clip_seconds) * 1000;
    const int32_t frames = trigger().clip_seconds * kBarsFps;
    EXPECT_EQ(kOk, outcome_.state_code);
    EXPECT_TRUE(outcome_.state >= kStateIdle && outcome_.state <= kStateEnded &&
                outcome_.state != kStateStopped)
        << "state " << outcome_.state;
    EXPECT_EQ(kOk, outcome_.position_code);
    EXPECT_LE(outcome_.position, length + 40);
    EXPECT_EQ(kOk, outcome_.duration_code);
    EXPECT_TRUE(outcome_.duration == 0 ||
                (outcome_.duration + 100 >= length && outcome_.duration <= length + 100))
        << "duration " << outcome_.duration;
    EXPECT_EQ(kOk, outcome_.shown_code);
    EXPECT_GE(outcome_.shown, 0);
    EXPECT_LE(outcome_.shown, frames);
  }

  // p still answers and plays (played on, when the trigger paused it).
  void ExpectPlaysOn() {
    ErrorCode code = kNotCalled;
    const int32_t state = OnTestThread("mediaGetState(p)", [&] { return StateOf(kPlayer, &code); });
    ASSERT_EQ(kOk, code);
    EXPECT_NE(kStateError, state);
    if (trigger().pauses) {
      EXPECT_TRUE(Poll("mediaGetState(p)", [&] { return StateOf(kPlayer) == kStatePaused; }));
      EXPECT_EQ(kOk, OnTestThread("mediaPlay(p)", [&] { return engine_->mediaPlay(kPlayer); }));
    }
    // A player that has played on to the end of its short clip meanwhile
    // (a loaded machine, ThreadSanitizer) plays no more, and need not.
    const size_t from = CallsSoFar();
    if (StateOf(kPlayer) == kStateEnded) return;
    EXPECT_TRUE(WaitForCall(
        [](const HandlerCall& call) {
          return call.player_uuid == kPlayer && (call.kind == HandlerCall::kPositionChanged ||
                                                 IsStateOf(call, kPlayer, kStateEnded));
        },
        from))
        << "p no longer plays";
  }

  std::unique_ptr<Watchdog> watchdog_;
  std::string clip_, other_clip_;
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<TestWindow> window_;
  NativeWindow window_id_ = 0;
  ReentryHandler handler_;
  std::unique_ptr<LogCapture> log_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
  Outcome outcome_;
};

TEST_P(PlayerReentry, CallFromInsideTheHandler) {
  Fire();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(handler_.WaitStarted(kFireWait))
      << trigger().handler << " never fired for p (" << trigger().name << ")";
  // A call that hangs ends the process through the watchdog before this.
  ASSERT_TRUE(handler_.WaitFinished(2 * kStuckAfter));
  switch (action()) {
    case Action::kStopSamePlayer:
      ExpectStoppedAndGone();
      break;
    case Action::kGetters:
      ExpectSensibleGetters();
      ExpectPlaysOn();
      break;
    case Action::kOpenOther:
      EXPECT_EQ(kOk, outcome_.open);
      EXPECT_TRUE(WaitForCall(
          [](const HandlerCall& call) { return IsStateOf(call, kOther, kStatePlaying); }))
          << "q, opened inside the handler, never played";
      ExpectPlaysOn();
      break;
    case Action::kDestroyEngine:
      if (!outcome_.engine_kept) {
        engine_ = nullptr;  // deleted inside the handler: nothing left to destroy
        FAIL() << "destroyQORAEngine inside " << trigger().handler << " deleted the engine";
      }
      EXPECT_TRUE(outcome_.refusal_logged)
          << "no critical line naming destroyQORAEngine for the refusal";
      EXPECT_EQ(kOk, outcome_.state_after_destroy);
      ExpectPlaysOn();
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PlayerReentry,
    ::testing::Combine(::testing::ValuesIn(kTriggers), ::testing::ValuesIn(kActions)),
    [](const ::testing::TestParamInfo<std::tuple<Trigger, ActionRow>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
