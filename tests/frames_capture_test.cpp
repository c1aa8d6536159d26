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
#include "support/capture_media.h"
#include "support/frame_number.h"
#include "support/frame_reader.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"

using namespace qora;
using qora_test::CaptureMedia;
using qora_test::FrameReader;
using qora_test::FrameTarget;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;
using qora_test::SeenFrame;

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
  // The frames taken are in their files once the stop returns.
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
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
  ASSERT_EQ(kOk, engine_->mediaStop("q"));
  EXPECT_TRUE(QFile::exists(InDir("again_1.png")));
  EXPECT_FALSE(QFile::exists(InDir("again_2.png")));
}

TEST_F(Capture, OneFileHoldsTheLastCapturedFrame) {
  // The path wins over a pattern.
  CaptureFrames("p", 2, InDir("still.png"), InDir("unused_%1.png"));
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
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
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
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

class CaptureWithReader : public qora_test::ReadingEngine {
 protected:
  QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files); }
  ErrorCode OpenCapturing(const char* uuid, const std::string& clip, uint32_t count,
                          const QString& path, const QString& pattern) {
    const QByteArray path_bytes = path.toUtf8();
    const QByteArray pattern_bytes = pattern.toUtf8();
    OpenParam param{};
    param.fetch_frames = true;
    param.fetched_frames_count = count;
    param.fetched_frames_file_full_path = path_bytes.constData();
    param.fetched_frames_file_full_path_format = pattern_bytes.constData();
    return engine_->openMediaURLWithCanvas(uuid, clip.c_str(), nullptr, kOpenPlay, &param);
  }
  // The frames of numbered files from 1 on, as many as there are.
  std::vector<SeenFrame> NumberedFiles(const QString& pattern, int rotate = 0) const {
    std::vector<SeenFrame> frames;
    for (int i = 1; QFile::exists(InDir(pattern.arg(i))); ++i)
      frames.push_back(qora_test::ReadFrameFile(InDir(pattern.arg(i)), rotate));
    return frames;
  }

};

// Every kind of clip, captured from the open into each kind of target: the
// frames taken are the first ones, every one of them, in order, upright and
// at the size the stream has at that frame, and onVideoFrame saw the same.
class CaptureTable : public CaptureWithReader,
                     public ::testing::WithParamInterface<qora_test::CaptureCase> {};

TEST_P(CaptureTable, TakesTheFirstFramesUprightInOrder) {
  const CaptureMedia& media = qora_test::CaptureMediaTable()[std::get<0>(GetParam())];
  const FrameTarget target = std::get<1>(GetParam());
  reader_.SetRotate(media.rotate);
  // Across the size change, every frame of the clip.
  const uint32_t count = media.frames == 50 ? 50 : 3;
  const QString path = target == FrameTarget::kOneFile ? InDir("still.png") : QString("");
  const QString pattern = target == FrameTarget::kNumberedFiles ? "shot_%1.png" : "";
  ASSERT_EQ(kOk, OpenCapturing("p", media.clip(), count, path,
                               pattern.isEmpty() ? QString("") : InDir(pattern)));
  if (media.frames == 0) {
    ASSERT_TRUE(reader_.WaitForState("p", kStateEnded));
    ASSERT_EQ(kOk, engine_->mediaStop("p"));
    EXPECT_TRUE(reader_.Video("p").empty());
    EXPECT_TRUE(reader_.Snapshots("p").empty());
    EXPECT_TRUE(Files().isEmpty());
    return;
  }
  std::vector<SeenFrame> expected;
  for (uint32_t i = 0; i < count; ++i) expected.push_back(media.shape(static_cast<int>(i)));
  if (media.frames == 50) {
    // Every frame libvlc shows across the size change is taken, once, at
    // its own size.
    ASSERT_TRUE(reader_.WaitForState("p", kStateEnded));
    ASSERT_EQ(kOk, engine_->mediaStop("p"));
    std::vector<SeenFrame> taken;
    if (target == FrameTarget::kNumberedFiles) taken = NumberedFiles(pattern);
    if (target == FrameTarget::kHost) taken = reader_.Snapshots("p");
    if (target == FrameTarget::kOneFile) taken = {qora_test::ReadFrameFile(path)};
    ASSERT_FALSE(taken.empty());
    if (target != FrameTarget::kOneFile) {
      EXPECT_EQ(expected.front(), taken.front());
    }
    EXPECT_TRUE(qora_test::RisingFrames(media, taken, 0)) << qora_test::Describe(taken);
    EXPECT_GE(taken.back().number, 45) << "frames after the change are taken";
    return;
  }
  ASSERT_TRUE(reader_.WaitForVideo("p", count));
  // The frames taken are in their files once the stop returns.
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
  const std::vector<SeenFrame> video = reader_.Video("p");
  ASSERT_GE(video.size(), count);
  EXPECT_EQ(expected, std::vector<SeenFrame>(video.begin(), video.begin() + count));
  switch (target) {
    case FrameTarget::kOneFile:
      EXPECT_EQ(QStringList{"still.png"}, Files());
      EXPECT_EQ(expected.back(), qora_test::ReadFrameFile(path, media.rotate));
      break;
    case FrameTarget::kNumberedFiles:
      EXPECT_EQ(expected, NumberedFiles(pattern, media.rotate));
      EXPECT_EQ(static_cast<int>(count), Files().size());
      break;
    case FrameTarget::kHost:
      EXPECT_EQ(expected, reader_.Snapshots("p"));
      EXPECT_TRUE(Files().isEmpty());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, CaptureTable, qora_test::CaptureCases(), qora_test::CaptureCaseName);

// Two players capturing at once each number their own frames from 1 and
// take their own first frames.
TEST_F(CaptureWithReader, TwoPlayersAtOnceKeepTheirOwnFrames) {
  ASSERT_EQ(kOk, OpenCapturing("p", qora_test::BarsMp4(3), 3, "", InDir("p_%1.png")));
  ASSERT_EQ(kOk, OpenCapturing("q", qora_test::MovingMp4X264Defaults(3), 3, "",
                               InDir("q_%1.png")));
  ASSERT_TRUE(reader_.WaitForVideo("p", 3));
  ASSERT_TRUE(reader_.WaitForVideo("q", 3));
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
  ASSERT_EQ(kOk, engine_->mediaStop("q"));
  const std::vector<SeenFrame> first = {{0, 320, 240}, {1, 320, 240}, {2, 320, 240}};
  EXPECT_EQ(first, NumberedFiles("p_%1.png"));
  EXPECT_EQ(first, NumberedFiles("q_%1.png"));
}

// A capture stopped before it took its frames leaves whole files of the
// frames it took, and the next capture of the same name starts afresh.
TEST_F(CaptureWithReader, ACaptureAfterAnUnfinishedOneStartsAfresh) {
  ASSERT_EQ(kOk, OpenCapturing("p", qora_test::BarsMp4(3), 60, "", InDir("a_%1.png")));
  ASSERT_TRUE(reader_.WaitForVideo("p", 3));
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
  const std::vector<SeenFrame> unfinished = NumberedFiles("a_%1.png");
  ASSERT_GE(unfinished.size(), 3u);
  ASSERT_LT(unfinished.size(), 60u);
  for (size_t i = 0; i < unfinished.size(); ++i)
    EXPECT_EQ((SeenFrame{static_cast<int>(i), 320, 240}), unfinished[i]) << i;

  const size_t seen = reader_.Video("p").size();
  ASSERT_EQ(kOk, OpenCapturing("p", qora_test::BarsMp4(3), 3, "", InDir("b_%1.png")));
  ASSERT_TRUE(reader_.WaitForVideo("p", seen + 3));
  ASSERT_EQ(kOk, engine_->mediaStop("p"));
  EXPECT_EQ((std::vector<SeenFrame>{{0, 320, 240}, {1, 320, 240}, {2, 320, 240}}),
            NumberedFiles("b_%1.png"));
  EXPECT_EQ(unfinished, NumberedFiles("a_%1.png")) << "the first capture's files stay";
}

}  // namespace
