// One player's handlers never start inside one another on a thread. Player
// a's onPositionChanged asks player b for its position and frame while a
// host thread keeps b busy; meanwhile a's loop runs a's own queued work
// (so that two players calling each other never deadlock), and what that
// work tells the host waits until the handler under way has returned. The
// frames a tells still arrive, in order.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/stamp_module.h"
#include "support/xvfb.h"

using namespace qora;
using namespace qora_test;

namespace {

constexpr char kA[] = "a";
constexpr char kB[] = "b";

// The players whose handler is under way on this thread, outermost first.
thread_local std::vector<std::string> inside;

class NestingHandler : public RecordingHandler {
 public:
  void SetEngine(IMPEngine* engine) { engine_.store(engine); }
  int Nested() const { return nested_.load(); }
  std::string FirstNesting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_nesting_;
  }

  void onPlayerEvent(const char* uuid, int32_t code, const char* text) override {
    Scope scope(this, uuid, "onPlayerEvent");
    RecordingHandler::onPlayerEvent(uuid, code, text);
  }
  void onPlayerStateChanged(const char* uuid, int32_t state, int32_t extra) override {
    Scope scope(this, uuid, "onPlayerStateChanged");
    RecordingHandler::onPlayerStateChanged(uuid, state, extra);
  }
  void onPositionChanged(const char* uuid, uint64_t position) override {
    Scope scope(this, uuid, "onPositionChanged");
    RecordingHandler::onPositionChanged(uuid, position);
    IMPEngine* engine = engine_.load();
    if (engine == nullptr || std::string(uuid) != kA) return;
    uint64_t other = 0;
    int32_t frame = 0;
    engine->mediaGetPosition(kB, &other);
    engine->mediaGetFrameIndex(kB, &frame);
  }
  void onCurRenderFrameIndexChanged(const char* uuid, int32_t index,
                                    int64_t timestamp) override {
    Scope scope(this, uuid, "onCurRenderFrameIndexChanged");
    RecordingHandler::onCurRenderFrameIndexChanged(uuid, index, timestamp);
  }
  void onSnapshotVideoFrame(const char* uuid, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t format) override {
    Scope scope(this, uuid, "onSnapshotVideoFrame");
    RecordingHandler::onSnapshotVideoFrame(uuid, pixels, width, height, format);
  }
  void onSnapshotTaken(const char* uuid, const char* path, int32_t value) override {
    Scope scope(this, uuid, "onSnapshotTaken");
    RecordingHandler::onSnapshotTaken(uuid, path, value);
  }
  void onAutoRepeatPlay(const char* uuid) override {
    Scope scope(this, uuid, "onAutoRepeatPlay");
    RecordingHandler::onAutoRepeatPlay(uuid);
  }

 private:
  class Scope {
   public:
    Scope(NestingHandler* handler, const char* uuid, const char* name) {
      if (std::find(inside.begin(), inside.end(), uuid) != inside.end() &&
          ++handler->nested_ == 1) {
        std::lock_guard<std::mutex> lock(handler->mutex_);
        handler->first_nesting_ = std::string(name) + " of " + uuid + " inside another";
      }
      inside.push_back(uuid);
    }
    ~Scope() { inside.pop_back(); }
  };

  std::atomic<IMPEngine*> engine_{nullptr};
  std::atomic<int> nested_{0};
  mutable std::mutex mutex_;
  std::string first_nesting_;
};

// How the host thread keeps b busy, over and over.
enum class Busy { kPauseAndPlay, kSyncSnapshots };

struct NestingCase {
  const char* name;
  Busy busy;
};

const NestingCase kCases[] = {
    {"PauseAndPlay", Busy::kPauseAndPlay},
    {"SyncSnapshots", Busy::kSyncSnapshots},
};

class HandlerNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(HandlerNesting, NoHandlerOfAPlayerStartsInsideAnother) {
  // Read when a creates the process's libvlc instance.
  FrameStampModuleFolder() = kStampModuleFolder;
  const std::string clip = SoundMp4X264Defaults(10);
  XvfbDisplay display;
  TestWindow window_a(display), window_b(display);
  const VideoCanvas canvas_a{0, window_a.WindowId()};
  const VideoCanvas canvas_b{0, window_b.WindowId()};
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string shot = QDir(dir.path()).filePath("b.png").toStdString();

  NestingHandler handler;
  IMPEngine* engine = createQORAEngine();
  EngineConfig config{"qora_test", &handler, "", "", "", 7, 0};
  ASSERT_EQ(kOk, engine->initialize(&config));
  handler.SetEngine(engine);
  const OpenParam param{};
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(kA, clip.c_str(), &canvas_a, kOpenPlay, &param));
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(kB, clip.c_str(), &canvas_b, kOpenPlay, &param));

  std::atomic<bool> done{false};
  std::thread host([&] {
    while (!done.load()) {
      switch (GetParam().busy) {
        case Busy::kPauseAndPlay:
          engine->mediaPause(kB, 0, 0);
          engine->mediaPlay(kB);
          break;
        case Busy::kSyncSnapshots:
          engine->mediaTakeSnapshot(kB, shot.c_str(), true, 0, 0, 0);
          break;
      }
    }
  });
  // a plays on meanwhile: its position and its frames are told all along.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  std::this_thread::sleep_until(until);
  done.store(true);
  host.join();
  handler.SetEngine(nullptr);
  destroyQORAEngine(&engine);
  FrameStampModuleFolder().clear();

  EXPECT_EQ(0, handler.Nested()) << handler.FirstNesting();
  std::vector<int32_t> frames;
  for (const HandlerCall& call : handler.Calls())
    if (call.kind == HandlerCall::kFrameIndexChanged && call.player_uuid == kA)
      frames.push_back(static_cast<int32_t>(call.a));
  EXPECT_GT(frames.size(), 25u);
  EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()))
      << ::testing::PrintToString(frames);
}

INSTANTIATE_TEST_SUITE_P(Busy, HandlerNesting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
