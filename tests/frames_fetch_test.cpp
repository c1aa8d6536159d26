// fetchVideoFrames on a real bars clip: a hidden, muted player starts at the
// requested position, captures the first frames into files (or hands them
// over) and is stopped again. The frames' own numbers are read back from the
// pixels: at 500 ms of a 25 fps clip the first frame is 13 (from 0), the
// first one at or after the position. These cases run without the
// frame-stamp module; the table below runs with it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

#include "qora_sdk.h"
#include "support/capture_media.h"
#include "support/frame_number.h"
#include "support/frame_reader.h"
#include "support/log_capture.h"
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

constexpr uint64_t kStartMs = 500;
// The first frame at or after 500 ms: frame 13 (from 0) starts at 520 ms.
constexpr int kFirstFrame = 13;

// Without the module nothing holds libvlc's pictures back: its video output
// takes the first picture after the seek and, when the next one is due
// before it has rendered it (a loaded machine: 2 of 15 runs with six test
// processes on two cores), renders the next instead. The fetch then starts
// one frame on; never before the position.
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

// A fetch never touches a player it did not make: a name in use is refused,
// and the host's player under it plays on.
TEST_F(Fetch, ANameInUseIsRefusedAndItsPlayerPlaysOn) {
  OpenParam param{};
  param.fetch_frames = true;  // into memory, nothing saved
  ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas("host", qora_test::BarsMp4(3).c_str(), nullptr,
                                                 kOpenPlay, &param));
  qora_test::LogCapture capture;
  EXPECT_EQ(kInvalidParam, engine_->fetchVideoFrames(qora_test::BarsMp4(3).c_str(), kStartMs, 3,
                                                     nullptr, InDir("f_%1.png").c_str(), "host",
                                                     true));
  const auto texts = capture.Texts();
  EXPECT_NE(texts.end(),
            std::find(texts.begin(), texts.end(),
                      "QORAEngineImpl::fetchVideoFrames: player_uuid is in use, refused! "
                      "player_uuid: host"));
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
  int32_t state = -1;
  EXPECT_EQ(kOk, engine_->mediaGetState("host", &state));
  const size_t frames = handler_.Count(HandlerCall::kVideoFrame);
  EXPECT_TRUE(handler_.WaitForCount(HandlerCall::kVideoFrame, frames + 3)) << "still playing";
  EXPECT_EQ(kOk, engine_->mediaStop("host"));
}

// Every kind of clip, fetched into each kind of target with the frame-stamp
// module beside the engine: the frames saved are the ones asked for, from
// the first at or after the position, consecutive, upright and at the size
// the stream has at that frame.
class FetchTable : public qora_test::ReadingEngine,
                   public ::testing::WithParamInterface<qora_test::CaptureCase> {};

TEST_P(FetchTable, SavesTheFramesFromThePosition) {
  const CaptureMedia& media = qora_test::CaptureMediaTable()[std::get<0>(GetParam())];
  const FrameTarget target = std::get<1>(GetParam());
  reader_.SetRotate(media.rotate);
  // Across the size change: two frames before it and two after.
  const bool changes = media.frames == 50;
  const uint64_t position = changes ? 900 : kStartMs;
  const uint32_t count = changes ? 4 : 3;
  const int first = changes ? 23 : kFirstFrame;
  const QByteArray path = target == FrameTarget::kOneFile ? InDir("still.png").toUtf8() : "";
  const QByteArray pattern =
      target == FrameTarget::kNumberedFiles ? InDir("frame_%1.png").toUtf8() : "";
  const ErrorCode result = engine_->fetchVideoFrames(media.clip().c_str(), position, count,
                                                     path.constData(), pattern.constData(),
                                                     "fetch", true);
  // A media without video gives no frame, and the fetch says so; a stream
  // that starts at its next key frame may give fewer within the fetch's
  // second (below).
  if (!media.stream) {
    ASSERT_EQ(media.frames > 0 ? kOk : kPlayerNotFound, result);
  }
  int32_t state = -1;
  EXPECT_EQ(kPlayerNotFound, engine_->mediaGetState("fetch", &state));
  const QStringList files = QDir(dir_.path()).entryList(QDir::Files);
  std::vector<SeenFrame> expected;
  for (uint32_t i = 0; media.frames > 0 && i < count; ++i)
    expected.push_back(media.shape(first + static_cast<int>(i)));
  if (expected.empty()) {
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(reader_.Snapshots("fetch").empty());
    return;
  }
  if (media.stream) {
    // libvlc lands at a key frame after the position: consecutive frames
    // from there, none from before the position.
    std::vector<SeenFrame> saved = reader_.Snapshots("fetch");
    if (target == FrameTarget::kNumberedFiles) {
      saved.clear();
      for (uint32_t i = 1; QFile::exists(InDir(QString("frame_%1.png").arg(i))); ++i)
        saved.push_back(qora_test::ReadFrameFile(InDir(QString("frame_%1.png").arg(i))));
    }
    if (target == FrameTarget::kOneFile) saved = {qora_test::ReadFrameFile(InDir("still.png"))};
    ASSERT_FALSE(saved.empty());
    if (target != FrameTarget::kOneFile) {
      EXPECT_EQ(saved.size() >= count ? kOk : kPlayerNotFound, result) << saved.size();
    }
    EXPECT_TRUE(qora_test::RisingFrames(media, saved, first)) << qora_test::Describe(saved);
    EXPECT_EQ(saved.back().number - saved.front().number + 1, static_cast<int>(saved.size()));
    return;
  }
  switch (target) {
    case FrameTarget::kOneFile:
      EXPECT_EQ(QStringList{"still.png"}, files);
      EXPECT_EQ(expected.back(), qora_test::ReadFrameFile(InDir("still.png"), media.rotate));
      break;
    case FrameTarget::kNumberedFiles: {
      std::vector<SeenFrame> saved;
      for (uint32_t i = 1; i <= count; ++i)
        saved.push_back(
            qora_test::ReadFrameFile(InDir(QString("frame_%1.png").arg(i)), media.rotate));
      EXPECT_EQ(expected, saved);
      EXPECT_EQ(static_cast<int>(count), files.size());
      break;
    }
    case FrameTarget::kHost:
      EXPECT_EQ(expected, reader_.Snapshots("fetch"));
      EXPECT_TRUE(files.isEmpty());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, FetchTable, qora_test::CaptureCases(), qora_test::CaptureCaseName);


// Positions at and just before a frame's start, in clips with sound as
// people's files have them: one frame fetched is written and told kOk, and
// it is the first frame at or after the position in the video's own time,
// which counts from its first picture. The Matroska remux's video starts
// after its sound (by the encoder's delay, about 21 ms), the WebM's 7 ms in;
// the fetch seeks at once, before the decoder is given the media's first
// block, so that start comes from the file's headers. Before, libvlc's seek
// for the fetch, planned on a frame grid from 0, ended its preroll after
// the first picture at the position: that picture was dropped, the decoder
// held back the rest, and nothing was written while the fetch said kOk
// (20, 23, 63, 4411, 4423 ms); then the frame written was one early there.
struct EdgeRow {
  const char* name;
  std::string (*clip)(int seconds);
  uint64_t position;
};

std::string Mkv(int seconds) { return qora_test::SoundMkvRemux(seconds); }
std::string Mp4(int seconds) { return qora_test::SoundMp4X264Defaults(seconds); }
std::string Webm(int seconds) { return qora_test::SoundWebm(seconds); }

class FetchEdges : public qora_test::ReadingEngine,
                   public ::testing::WithParamInterface<EdgeRow> {};

TEST_P(FetchEdges, WritesTheFirstFrameAtThePosition) {
  const EdgeRow& row = GetParam();
  const std::string clip = row.clip(10);
  const QByteArray path = InDir("still.png").toUtf8();
  ASSERT_EQ(kOk, engine_->fetchVideoFrames(clip.c_str(), row.position, 1, path.constData(), "",
                                           "fetch", true));
  ASSERT_TRUE(QFile::exists(InDir("still.png")));
  // 25 fps: frame n starts at 40 n ms of the video's own time.
  EXPECT_EQ(static_cast<int>((row.position + 39) / 40),
            qora_test::ReadFrameFile(InDir("still.png")).number);
}

// A fetch that writes fewer frames than asked says so: asked for more than
// the clip has after the position.
TEST_F(Fetch, FewerFramesThanAskedIsNotOk) {
  const std::string clip = qora_test::SoundMkvRemux(3);
  qora_test::LogCapture capture;
  EXPECT_EQ(kPlayerNotFound, engine_->fetchVideoFrames(clip.c_str(), 2900, 10, nullptr,
                                                       InDir("f_%1.png").c_str(), "fetch",
                                                       true));
  EXPECT_LT(QDir(dir_.path()).entryList(QDir::Files).size(), 10);
  const auto texts = capture.Texts();
  EXPECT_NE(texts.end(), std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
              return text.find("fewer frames than 10 were saved") != std::string::npos;
            }));
}

const EdgeRow kEdgeRows[] = {
    {"Mkv20", Mkv, 20},       {"Mkv23", Mkv, 23},       {"Mkv24", Mkv, 24},
    {"Mkv40", Mkv, 40},       {"Mkv63", Mkv, 63},       {"Mkv64", Mkv, 64},
    {"Mkv4411", Mkv, 4411},   {"Mkv4423", Mkv, 4423},   {"Mkv4424", Mkv, 4424},
    {"Mp420", Mp4, 20},       {"Mp423", Mp4, 23},       {"Mp440", Mp4, 40},
    {"Mp44423", Mp4, 4423},   {"Webm20", Webm, 20},     {"Webm40", Webm, 40},
    {"Webm4423", Webm, 4423},
};

INSTANTIATE_TEST_SUITE_P(Rows, FetchEdges, ::testing::ValuesIn(kEdgeRows),
                         [](const ::testing::TestParamInfo<EdgeRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
