// First-frame capture of real players: libvlc renders into the player's
// memory buffer, every frame goes to onVideoFrame, and the first N are saved
// to one file, to numbered files, or handed over as snapshot frames. The bars
// clips carry their frame number in the pixels, so a test reads back which
// frames were taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "qora_sdk.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

int FrameOf(const HandlerCall& call) {
  return qora_test::DecodeFrameNumber(
      QImage(call.pixels.data(), int(call.a), int(call.b), QImage::Format_RGBA8888));
}

int FrameOfFile(const QString& path) { return qora_test::DecodeFrameNumber(QImage(path)); }

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
    engine_->initialize(&config);
  }
  void TearDown() override {
    if (engine_ != nullptr) destroyQORAEngine(&engine_);
  }
  // Opens a bars clip capturing `count` frames and waits until two frames
  // past them have been rendered, so the last capture has finished.
  void CaptureFrames(const char* uuid, uint32_t count, const QString& path,
                     const QString& pattern) {
    const QByteArray path_bytes = path.toUtf8();
    const QByteArray pattern_bytes = pattern.toUtf8();
    OpenParam param{};
    param.fetch_frames = true;
    param.fetched_frames_count = count;
    param.fetched_frames_file_full_path = path.isNull() ? nullptr : path_bytes.constData();
    param.fetched_frames_file_full_path_format =
        pattern.isNull() ? nullptr : pattern_bytes.constData();
    ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas(uuid, qora_test::BarsMp4(3).c_str(), nullptr,
                                                   kOpenPlay, &param));
    // Frames of this player only: an earlier one may still be playing.
    ASSERT_TRUE(handler_.WaitUntil([&](const std::vector<HandlerCall>& calls) {
      size_t frames = 0;
      for (const HandlerCall& call : calls)
        if (call.kind == HandlerCall::kVideoFrame && call.player_uuid == uuid) ++frames;
      return frames >= count + 2;
    }));
  }
  // Frame numbers of the video frames handed to the host, in order.
  std::vector<int> Rendered(HandlerCall::Kind kind = HandlerCall::kVideoFrame) const {
    std::vector<int> frames;
    for (const HandlerCall& call : handler_.CallsOf(kind)) frames.push_back(FrameOf(call));
    return frames;
  }
  QString InDir(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
};

TEST_F(Capture, NumberedFilesHoldTheFirstFramesAndTheCounterStartsAgain) {
  CaptureFrames("p", 3, QString(), InDir("shot_%1.png"));
  const std::vector<int> rendered = Rendered();
  ASSERT_GE(rendered.size(), 5u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rendered[i], FrameOfFile(InDir(QString("shot_%1.png").arg(i + 1)))) << i;
  EXPECT_EQ(rendered[0] + 2, rendered[2]) << "consecutive frames";
  EXPECT_FALSE(QFile::exists(InDir("shot_4.png")));
  for (const HandlerCall& call : handler_.CallsOf(HandlerCall::kVideoFrame)) {
    EXPECT_EQ(QImage::Format_RGBA8888, call.format);
    EXPECT_EQ(qora_test::kBarsWidth, call.a);
    EXPECT_EQ(qora_test::kBarsHeight, call.b);
  }
  // The process-wide counter is back at 1: the next capture, of another
  // player, numbers from 1 again.
  CaptureFrames("q", 1, QString(), InDir("again_%1.png"));
  EXPECT_TRUE(QFile::exists(InDir("again_1.png")));
  EXPECT_FALSE(QFile::exists(InDir("again_2.png")));
}

TEST_F(Capture, OneFileHoldsTheLastCapturedFrame) {
  // The path wins over a pattern.
  CaptureFrames("p", 2, InDir("still.png"), InDir("unused_%1.png"));
  const std::vector<int> rendered = Rendered();
  EXPECT_EQ(rendered[1], FrameOfFile(InDir("still.png")));
  EXPECT_EQ(QStringList{"still.png"}, QDir(dir_.path()).entryList(QDir::Files));
}

TEST_F(Capture, WithoutFilesTheFramesComeAsSnapshotFrames) {
  CaptureFrames("p", 2, QString(""), QString(""));
  const std::vector<int> rendered = Rendered();
  EXPECT_EQ((std::vector<int>{rendered[0], rendered[1]}),
            Rendered(HandlerCall::kSnapshotVideoFrame));
  EXPECT_EQ(rendered[0] + 1, rendered[1]);
  for (const HandlerCall& call : handler_.CallsOf(HandlerCall::kSnapshotVideoFrame))
    EXPECT_EQ(QImage::Format_RGBA8888, call.format);
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Capture, ZeroFramesOnlyFeedsOnVideoFrame) {
  CaptureFrames("p", 0, QString(), InDir("none_%1.png"));
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  const std::vector<int> rendered = Rendered();
  EXPECT_EQ(rendered[0] + 1, rendered[1]);
}

// Stopping or destroying a player while libvlc renders into its buffer
// must leave no callback running on freed memory (the sanitizer build
// checks that); once stop returns, no frame arrives any more.
TEST_F(Capture, StopAndDestructionWhileFramesArrive) {
  const auto frames_of = [this](const char* uuid) {
    size_t count = 0;
    for (const HandlerCall& call : handler_.CallsOf(HandlerCall::kVideoFrame))
      count += call.player_uuid == uuid;
    return count;
  };
  CaptureFrames("p", 2, QString(), InDir("s_%1.png"));
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
  const size_t of_p = frames_of("p");
  CaptureFrames("q", 0, QString(), QString());
  destroyQORAEngine(&engine_);
  const size_t of_q = frames_of("q");
  SetUp();  // a new engine, playing on while the old one is gone
  CaptureFrames("r", 0, QString(), QString());
  EXPECT_EQ(of_p, frames_of("p"));
  EXPECT_EQ(of_q, frames_of("q"));
  for (const HandlerCall& call : handler_.CallsOf(HandlerCall::kVideoFrame))
    EXPECT_NE(-1, FrameOf(call)) << "every frame handed over was a whole picture";
}

// Saving captured frames runs on libvlc's video thread, and a stop holds the
// player's lock while it waits for that thread to end: anything the save
// asked libvlc then would never return. Stopped while every frame is being
// saved, round after round, mediaStop must come back.
TEST_F(Capture, StopWhileFramesAreSavedReturns) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    handler_.Clear();
    const QByteArray pattern = InDir(QString("r%1_").arg(round) + "%1.png").toUtf8();
    OpenParam param{};
    param.fetch_frames = true;
    param.fetched_frames_count = 1000;  // every frame is saved
    param.fetched_frames_file_full_path_format = pattern.constData();
    ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas("p", qora_test::BarsMp4(3).c_str(), nullptr,
                                                   kOpenPlay, &param));
    ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kVideoFrame, 3));
    std::promise<ErrorCode> stopped;
    std::thread stopper([&] { stopped.set_value(engine_->mediaStop("p")); });
    std::future<ErrorCode> result = stopped.get_future();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "mediaStop did not return while frames were saved";
      std::fflush(nullptr);
      std::_Exit(1);  // the stop is stuck inside libvlc; nothing can end it
    }
    stopper.join();
    EXPECT_EQ(kOk, result.get());
  }
}

}  // namespace
