// fetchVideoFrames on a real bars clip: a hidden, muted player starts at the
// requested position, captures the first frames into files (or hands them
// over) and is stopped again. The frames' own numbers are read back from the
// pixels: at 500 ms of a 25 fps clip the first frame is 12 (from 0).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

#include "qora_sdk.h"
#include "support/frame_number.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

constexpr uint64_t kStartMs = 500;
constexpr int kFirstFrame = 12;  // the frame shown at 500 ms

// The first frame saved: the frame shown at the position, or the one after
// it. On a loaded machine libvlc now and then drops the first picture after
// the seek when it is already late, and the capture starts one frame on
// (3 of 26 runs with six test processes on two cores).
bool IsFirstFrame(int frame) { return frame == kFirstFrame || frame == kFirstFrame + 1; }

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
    engine_->initialize(&config);
  }
  void TearDown() override { destroyQORAEngine(&engine_); }
  std::string InDir(const char* name) const {
    return QDir(dir_.path()).filePath(name).toStdString();
  }
  int FrameOfFile(const char* name) const {
    return qora_test::DecodeFrameNumber(QImage(QString::fromStdString(InDir(name))));
  }
  // The names the handler heard from, in order of first appearance.
  std::vector<std::string> Players() const {
    std::vector<std::string> names;
    for (const HandlerCall& call : handler_.Calls())
      if (std::find(names.begin(), names.end(), call.player_uuid) == names.end())
        names.push_back(call.player_uuid);
    return names;
  }

  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
};

TEST_F(Fetch, NumberedFilesHoldTheFramesFromThePosition) {
  const std::string pattern = InDir("frame_%1.png");
  ASSERT_EQ(kOk, engine_->fetchVideoFrames(qora_test::BarsMp4(3).c_str(), kStartMs, 3, nullptr,
                                           pattern.c_str(), nullptr, true));
  const int first = FrameOfFile("frame_1.png");
  EXPECT_TRUE(IsFirstFrame(first)) << first;
  EXPECT_EQ(first + 1, FrameOfFile("frame_2.png"));
  EXPECT_EQ(first + 2, FrameOfFile("frame_3.png"));
  EXPECT_EQ(3, QDir(dir_.path()).entryList(QDir::Files).size());

  // The hidden player was named in Qt's braced form and is gone again.
  const std::vector<std::string> players = Players();
  ASSERT_EQ(1u, players.size());
  const QRegularExpression braced(
      "^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
  EXPECT_TRUE(braced.match(QString::fromStdString(players[0])).hasMatch()) << players[0];
  int32_t state = -1;
  EXPECT_EQ(kPlayerNotFound, engine_->mediaGetState(players[0].c_str(), &state));
}

TEST_F(Fetch, OneFileHoldsTheLastFrame) {
  const std::string path = InDir("still.png");
  ASSERT_EQ(kOk, engine_->fetchVideoFrames(qora_test::BarsMp4(3).c_str(), kStartMs, 3,
                                           path.c_str(), "", "", true));
  const int last = FrameOfFile("still.png");
  EXPECT_TRUE(IsFirstFrame(last - 2)) << last;
}

TEST_F(Fetch, WithoutFilesTheFramesComeAsSnapshotFrames) {
  qora_test::LogCapture capture;
  ASSERT_EQ(kOk, engine_->fetchVideoFrames(qora_test::BarsMp4(3).c_str(), kStartMs, 3, nullptr,
                                           nullptr, "hidden", false));
  std::vector<int> frames;
  for (const HandlerCall& call : handler_.CallsOf(HandlerCall::kSnapshotVideoFrame))
    frames.push_back(qora_test::DecodeFrameNumber(
        QImage(call.pixels.data(), int(call.a), int(call.b), QImage::Format_RGBA8888)));
  ASSERT_EQ(3u, frames.size());
  EXPECT_TRUE(IsFirstFrame(frames[0])) << frames[0];
  EXPECT_EQ((std::vector<int>{frames[0], frames[0] + 1, frames[0] + 2}), frames);
  const auto texts = capture.Texts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(),
                                   "QORAEngineImpl::fetchVideoFrames: "
                                   "fetched_frames_file_full_path or "
                                   "fetched_frames_file_full_path_format is null!"));
  // Not stopped: the hidden player still answers under its name.
  int32_t state = -1;
  EXPECT_EQ(kOk, engine_->mediaGetState("hidden", &state));
  EXPECT_EQ(kOk, engine_->mediaStop("hidden"));
}

// Every frame the hidden player renders is also offered through
// onVideoFrame: none of them is from before the position.
TEST_F(Fetch, NoFrameFromBeforeThePosition) {
  ASSERT_EQ(kOk, engine_->fetchVideoFrames(qora_test::BarsMp4(3).c_str(), kStartMs, 3, nullptr,
                                           InDir("f_%1.png").c_str(), nullptr, true));
  const auto rendered = handler_.CallsOf(HandlerCall::kVideoFrame);
  ASSERT_FALSE(rendered.empty());
  for (const HandlerCall& call : rendered)
    EXPECT_GE(qora_test::DecodeFrameNumber(
                  QImage(call.pixels.data(), int(call.a), int(call.b), QImage::Format_RGBA8888)),
              kFirstFrame);
}

TEST_F(Fetch, EmptyOrNullUrlIsRefused) {
  for (const char* url : {"", static_cast<const char*>(nullptr)}) {
    qora_test::LogCapture capture;
    EXPECT_EQ(kInvalidParam, engine_->fetchVideoFrames(url, kStartMs, 3, nullptr,
                                                       InDir("x_%1.png").c_str(), "x", true));
    EXPECT_EQ((std::vector<std::string>{"[API] fetchVideoFrames called.",
                                        "QORAEngineImpl::fetchVideoFrames: url is null!"}),
              capture.Texts());
  }
  EXPECT_TRUE(handler_.Calls().empty()) << "no player was made";
}

}  // namespace
