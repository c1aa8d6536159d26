// Snapshots of real players: libvlc writes the PNG from the memory video
// output (headless), the engine waits for it in synchronous mode, turns it
// upright and hands its pixels over as RGBA8888; in asynchronous mode the
// host is told the path. The bars clips carry their frame number in the
// pixels, so a test can tell an upright picture from a turned one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>

#include "player/vlc_media_player.h"
#include "qora_sdk.h"
#include "support/frame_number.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

// A bars clip playing into the memory output, paused on a picture.
class Snapshots : public ::testing::Test {
 protected:
  void Play(const std::string& clip, bool capture = true) {
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
    engine_->initialize(&config);
    OpenParam param{};
    param.fetch_frames = capture;
    ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay, &param));
    ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
    if (!capture) return;
    // Pictures are captured when decoded and shown a little later (two
    // behind under ThreadSanitizer): after eight the picture shown, the one
    // a snapshot takes, is frame 4 or later.
    ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kVideoFrame, 8));
    ASSERT_EQ(kOk, engine_->mediaPause("p", -1, false));
    ASSERT_TRUE(handler_.WaitForState(kStatePaused));
  }
  void TearDown() override {
    if (engine_ != nullptr) destroyQORAEngine(&engine_);
  }
  std::string PathOf(const char* name) const {
    return QDir(dir_.path()).filePath(name).toStdString();
  }
  // The host's copy of the synchronous snapshot's pixels.
  QImage Handed() const {
    const HandlerCall shot = handler_.CallsOf(HandlerCall::kSnapshotVideoFrame).back();
    EXPECT_EQ(QImage::Format_RGBA8888, shot.format);
    return QImage(shot.pixels.data(), int(shot.a), int(shot.b), QImage::Format_RGBA8888).copy();
  }

  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
};

TEST_F(Snapshots, SynchronousHandsOverTheFileAsRgba8888) {
  Play(qora_test::BarsMp4(3));
  const std::string path = PathOf("sync.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", path.c_str(), true, 0, 0, 0));
  // Delivered on this thread before the call returned.
  ASSERT_EQ(1u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotTaken));
  const QImage handed = Handed();
  ASSERT_EQ(QSize(qora_test::kBarsWidth, qora_test::kBarsHeight), handed.size());
  // The pixels are the file's, byte for byte in R, G, B, A order (a PNG
  // loads as RGB32, whose bytes are B, G, R, A in memory).
  const QImage file(QString::fromStdString(path));
  ASSERT_FALSE(file.isNull());
  const QImage rgba = file.convertToFormat(QImage::Format_RGBA8888);
  EXPECT_EQ(0, std::memcmp(rgba.constBits(), handed.constBits(), size_t(rgba.sizeInBytes())));
  EXPECT_EQ(255, handed.constBits()[3]) << "alpha is the fourth byte";
  const int frame = qora_test::DecodeFrameNumber(handed);
  EXPECT_GE(frame, 4);
  EXPECT_EQ(frame, qora_test::DecodeFrameNumber(file));
}

TEST_F(Snapshots, AsynchronousTellsThePath) {
  Play(qora_test::BarsMp4(3));
  const std::string path = PathOf("async.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", path.c_str(), false, 0, 0, 0));
  ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kSnapshotTaken, 1));
  const HandlerCall taken = handler_.CallsOf(HandlerCall::kSnapshotTaken).front();
  EXPECT_EQ("p", taken.player_uuid);
  EXPECT_EQ(path, taken.text);
  EXPECT_EQ(0, taken.a);
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  EXPECT_GE(qora_test::DecodeFrameNumber(QImage(QString::fromStdString(path))), 4);
}

// libvlc's snapshot of a turned video is of the picture as stored. Only
// the right-top orientation (rotate=270 metadata, libvlc orientation 6) is
// turned upright for the host, and the file with it; every other
// orientation, such as left-bottom (rotate=90, orientation 5), is handed
// over as stored.
struct RotationCase {
  int rotate;
  bool upright;
};

class RotatedSnapshots : public Snapshots, public ::testing::WithParamInterface<RotationCase> {};

int FrameOf(const QImage& picture, const RotationCase& row) {
  return row.upright ? qora_test::DecodeRotatedFrameNumber(picture, row.rotate)
                     : qora_test::DecodeFrameNumber(picture);
}

TEST_P(RotatedSnapshots, TurnOnlyRightTopUpright) {
  const RotationCase row = GetParam();
  Play(qora_test::BarsMp4Rotated(row.rotate, 3));
  const std::string sync_path = PathOf("sync.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", sync_path.c_str(), true, 0, 0, 0));
  const QImage handed = Handed();
  const QSize stored(qora_test::kBarsWidth, qora_test::kBarsHeight);
  EXPECT_EQ(row.upright ? stored.transposed() : stored, handed.size());
  EXPECT_GE(FrameOf(handed, row), 4);

  const std::string async_path = PathOf("async.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", async_path.c_str(), false, 0, 0, 0));
  ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kSnapshotTaken, 1));
  EXPECT_GE(FrameOf(QImage(QString::fromStdString(async_path)), row), 4);
}

INSTANTIATE_TEST_SUITE_P(Turned, RotatedSnapshots,
                         ::testing::Values(RotationCase{270, true}, RotationCase{90, false}),
                         [](const ::testing::TestParamInfo<RotationCase>& info) {
                           return "Rotate" + std::to_string(info.param.rotate);
                         });

TEST_F(Snapshots, FileThatNeverComesGivesANullPictureAndSuccess) {
  Play(qora_test::BarsMp4(3));
  const std::string path = PathOf("missing/dir/shot.png");
  qora_test::LogCapture capture;
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", path.c_str(), true, 0, 0, 0));
  ASSERT_EQ(1u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  const HandlerCall shot = handler_.CallsOf(HandlerCall::kSnapshotVideoFrame).front();
  EXPECT_EQ(0, shot.a);
  EXPECT_EQ(0, shot.b);
  EXPECT_TRUE(shot.pixels.empty());
  const auto texts = capture.Texts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "TakeSnapshot: check_count:  6"));
  EXPECT_NE(texts.end(),
            std::find(texts.begin(), texts.end(),
                      "TakeSnapshot: snapshot_file =  " + path + "  isn't exists!  player_uuid:  p"));
}

// Without a video output (no window, no display, no memory output) libvlc
// refuses at once.
TEST_F(Snapshots, RefusedWithoutVideoOutput) {
  Play(qora_test::BarsMp4(3), /*capture=*/false);
  EXPECT_EQ(kPlayerNotFound,
            engine_->mediaTakeSnapshot("p", PathOf("none.png").c_str(), true, 0, 0, 0));
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
}

TEST(SnapshotWithoutMedia, IsFalseAndSilent) {
  VlcMediaPlayer player("p", 0, nullptr, false);
  qora_test::LogCapture capture;
  EXPECT_FALSE(player.TakeSnapshot(0, "/tmp/never.png", true, 0, 0));
  EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
