// FFmpeg's own log lines: libvlc's decoders and demuxers are FFmpeg's, and
// FFmpeg's default logger writes to standard error. While the shared libvlc
// instance lives they go into the log like libvlc's messages instead, and
// nothing of them reaches the terminal: checked line by line through
// FFmpeg's real av_log, and end to end with damaged and cut H.264 media.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "logging/log_settings.h"
#include "monitor/log_routing.h"
#include "player/vlc_media_player.h"
#include "qora_sdk.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/log_files.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/stderr_capture.h"

using namespace qora;
using qora_test::LogCapture;
using qora_test::StderrCapture;

namespace {

// FFmpeg's prefix of a line from one of its objects: "[h264 @ 0x55d2e140ab00] ".
const std::regex kFfmpegPrefix(R"(\[[A-Za-z0-9_]+ @ 0x[0-9a-f]+\])");

bool HasFfmpegLine(const std::string& text) {
  return std::regex_search(text, kFfmpegPrefix);
}

// An object of FFmpeg's logging, as its codecs are: an AVClass first.
AVClass CodecClass() {
  AVClass codec_class{};
  codec_class.class_name = "h264";
  codec_class.item_name = av_default_item_name;
  codec_class.version = LIBAVUTIL_VERSION_INT;
  return codec_class;
}
const AVClass kCodecClass = CodecClass();
struct FakeCodec {
  const AVClass* av_class = &kCodecClass;
};

struct LineCase {
  const char* name;
  int threshold;  // FFmpeg's level in force
  int engine_level;
  int level;
  std::vector<const char*> pieces;  // one av_log call each
  std::string expected;             // "%p" stands for the object; empty: nothing
};

TEST(FfmpegLog, LinesReachTheLogWithLibvlcsLevels) {
  FakeCodec codec;
  const LineCase cases[] = {
      {"error", AV_LOG_ERROR, 3, AV_LOG_ERROR, {"no frame!\n"}, "[VLC][ 4 ]  [h264 @ %p] no frame!"},
      {"fatal", AV_LOG_ERROR, 3, AV_LOG_FATAL, {"gone\n"}, "[VLC][ 4 ]  [h264 @ %p] gone"},
      {"warning", AV_LOG_INFO, 3, AV_LOG_WARNING, {"late\n"}, "[VLC][ 3 ]  [h264 @ %p] late"},
      {"info", AV_LOG_INFO, 3, AV_LOG_INFO, {"stream 0\n"}, "[VLC][ 2 ]  [h264 @ %p] stream 0"},
      {"debug", AV_LOG_DEBUG, 3, AV_LOG_DEBUG, {"slice\n"}, "[VLC][ 0 ]  [h264 @ %p] slice"},
      // libvlc's modules set FFmpeg's level from libvlc's verbosity.
      {"past FFmpeg's level", AV_LOG_ERROR, 3, AV_LOG_WARNING, {"late\n"}, ""},
      {"logging off", AV_LOG_DEBUG, 7, AV_LOG_ERROR, {"no frame!\n"}, ""},
      {"in pieces", AV_LOG_ERROR, 3, AV_LOG_ERROR, {"concealing ", "300 DC", " errors\n"},
       "[VLC][ 4 ]  [h264 @ %p] concealing 300 DC errors"},
      {"two lines", AV_LOG_ERROR, 3, AV_LOG_ERROR, {"first\n", "second\n"},
       "[VLC][ 4 ]  [h264 @ %p] first|[VLC][ 4 ]  [h264 @ %p] second"},
      // Demuxers repeat the host's locations.
      {"control characters", AV_LOG_ERROR, 3, AV_LOG_ERROR, {"/a\tb\r\n[API] c\n"},
       "[VLC][ 4 ]  [h264 @ %p] /a\\tb\\r\\n[API] c"},
  };
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(&codec));
  RouteFfmpegLog(true);
  for (const LineCase& row : cases) {
    SCOPED_TRACE(row.name);
    av_log_set_level(row.threshold);
    LogSettings::Instance().SetLevel(row.engine_level);
    std::string printed;
    LogCapture capture;
    {
      StderrCapture err;
      for (const char* piece : row.pieces) av_log(&codec, row.level, "%s", piece);
      printed = err.Release();
    }
    LogSettings::Instance().SetLevel(3);
    std::string written;
    for (const qora_test::CapturedMessage& message : capture.Messages()) {
      EXPECT_EQ(QtCriticalMsg, message.type);
      written += (written.empty() ? "" : "|") + message.text;
    }
    const std::string expected =
        std::regex_replace(row.expected, std::regex("%p"), address);
    EXPECT_EQ(expected, written);
    EXPECT_EQ("", printed);
  }
  RouteFfmpegLog(false);
}

// The route lives with the shared libvlc instance: FFmpeg's default logger
// is back once the last player has released it, as for a host that uses
// FFmpeg itself.
TEST(FfmpegLog, RoutedWhileTheInstanceLives) {
  FakeCodec codec;
  av_log_set_level(AV_LOG_ERROR);
  qora_test::RecordingHandler handler;
  auto player = std::make_unique<VlcMediaPlayer>("p", 0, &handler, false);
  std::string with_player;
  std::string after;
  LogCapture capture;
  {
    StderrCapture err;
    av_log(&codec, AV_LOG_ERROR, "while playing\n");
    with_player = err.Release();
  }
  player.reset();
  {
    StderrCapture err;
    av_log(&codec, AV_LOG_ERROR, "after the last player\n");
    after = err.Release();
  }
  EXPECT_EQ("", with_player);
  EXPECT_NE(std::string::npos, after.find("] after the last player"));
  std::string written;
  for (const std::string& text : capture.Texts())
    if (HasFfmpegLine(text)) written += text + "\n";
  EXPECT_NE(std::string::npos, written.find("] while playing")) << written;
  EXPECT_EQ(std::string::npos, written.find("after the last player")) << written;
}

// Media whose decoding makes FFmpeg complain, made from the bars clip.
struct DamagedCase {
  const char* name;
  // ffmpeg's arguments after the input, up to the output file.
  std::vector<std::string> remux;
  const char* file;
  bool fetch;  // fetchVideoFrames instead of playing headless
};

std::string Remux(const QString& dir, const DamagedCase& row) {
  const std::string out = QDir(dir).filePath(row.file).toStdString();
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y",
                                "-i", qora_test::BarsMp4(3)};
  argv.insert(argv.end(), row.remux.begin(), row.remux.end());
  argv.push_back(out);
  const qora_test::ProcessResult made = qora_test::RunProcess(argv);
  if (made.exit_code != 0) throw std::runtime_error("ffmpeg: " + made.err);
  return out;
}

// Every byte damaged with a chance of 1 in 100 (FFmpeg's noise filter, the
// same bytes every run); and the stream cut at 0.5 s, in the middle of a
// group of pictures, as raw H.264 whose first slices name parameter sets
// never sent.
const std::vector<std::string> kNoise{"-c", "copy", "-bsf:v", "noise=amount=100",
                                      "-fflags", "+bitexact"};
const std::vector<std::string> kCut{"-ss", "0.5", "-c", "copy", "-f", "h264"};

class QuietRun : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(QuietRun, DecoderLinesGoToTheLogAndNotToStandardError) {
  const DamagedCase& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string media = Remux(dir.path(), row);
  const std::string log_dir = dir.path().toStdString();
  const QString log_folder = dir.filePath("logs");
  qora_test::RecordingHandler handler;
  EngineConfig config = qora_test::LogsFolderConfig(log_dir);
  config.event_handler = &handler;

  bool logged = false;
  std::string printed;
  {
    StderrCapture err;
    IMPEngine* engine = createQORAEngine();
    engine->release(0);  // every line on disk once logged
    engine->initialize(&config);
    if (row.fetch) {
      const std::string pattern = QDir(dir.path()).filePath("f_%1.png").toStdString();
      engine->fetchVideoFrames(media.c_str(), 0, 3, nullptr, pattern.c_str(), "f", true);
    } else {
      const OpenParam param{};
      engine->openMediaURLWithCanvas("p", media.c_str(), nullptr, kOpenPlay, &param);
    }
    const auto deadline = std::chrono::steady_clock::now() + qora_test::kEventWait;
    while (!logged && std::chrono::steady_clock::now() < deadline) {
      logged = HasFfmpegLine(qora_test::ReadLogBytes(log_folder).toStdString());
      if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    destroyQORAEngine(&engine);
    printed = err.Release();
  }
  const std::string log = qora_test::ReadLogBytes(log_folder).toStdString();
  EXPECT_TRUE(logged) << "no line of FFmpeg's in the log; standard error had:\n" << printed;
  EXPECT_NE(std::string::npos, log.find("[VLC][ 4 ]  [h264 @ 0x"));
  EXPECT_FALSE(HasFfmpegLine(printed)) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    DamagedMedia, QuietRun,
    ::testing::Values(DamagedCase{"noisy_mkv_played", kNoise, "noisy.mkv", false},
                      DamagedCase{"noisy_mkv_fetched", kNoise, "noisy.mkv", true},
                      DamagedCase{"cut_h264_played", kCut, "cut.h264", false}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

}  // namespace
