// Nothing of the library, libvlc or the sound library reaches the
// terminal, on this machine, which has no sound device: ALSA's own error
// lines go into the log, a player that cannot have sound (a fetch's)
// decodes none, and with logging off nothing is written at all, also
// without a log folder.
extern "C" {
#include <alsa/asoundlib.h>
}

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "logging/log_settings.h"
#include "monitor/log_routing.h"
#include "qora_sdk.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/stderr_capture.h"

using namespace qora;
using qora_test::StderrCapture;

namespace {

// Asks ALSA for a device no configuration has: ALSA reports it through its
// error handler, whatever the machine's sound hardware.
void OpenMissingPcm() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "qora_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0) == 0) snd_pcm_close(pcm);
}

TEST(QuietTerminal, AlsaLinesGoToTheLogWhileRouted) {
  LogSettings::Instance().SetLevel(3);
  qora_test::LogCapture log;
  RouteSoundLibraryLog(true);
  std::string routed;
  {
    StderrCapture err;
    OpenMissingPcm();
    routed = err.Release();
  }
  RouteSoundLibraryLog(false);
  std::string after;
  {
    StderrCapture err;
    OpenMissingPcm();
    after = err.Release();
  }
  EXPECT_EQ("", routed);
  int lines = 0;
  for (const qora_test::CapturedMessage& message : log.Messages()) {
    if (message.text.find("ALSA lib ") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(QtCriticalMsg, message.type);
    EXPECT_EQ(0u, message.text.rfind("[VLC][ 4 ]  ALSA lib ", 0)) << message.text;
  }
  EXPECT_GT(lines, 0);
  bool named = false;
  for (const std::string& text : log.Texts())
    named = named || text.find("Unknown PCM qora_no_such_pcm") != std::string::npos;
  EXPECT_TRUE(named);
  // ALSA's handler from before is back: its lines go to standard error again.
  EXPECT_NE(std::string::npos, after.find("ALSA lib ")) << after;
}

// Without a sound device each media tries the device once, however long it
// plays and however soon it is stopped: before, libvlc's decoder tried again
// at every block of sound until the switch to the output without a device
// reached the player. On a machine with a device nothing fails.
struct DeviceCase {
  const char* name;
  int opens;      // players opening the clip one after the other
  int played_ms;  // after Playing, before the next open or the stop
};

class SoundDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(SoundDevice, TriedOncePerMedia) {
  const DeviceCase& row = GetParam();
  const std::string clip = qora_test::SoundMp4X264Defaults(10);
  qora_test::RecordingHandler handler;
  // No log folder: the lines reach the process's message handler.
  EngineConfig config{"qora_test", &handler, "", "", "", 3, 0};
  qora_test::LogCapture log;
  IMPEngine* engine = createQORAEngine();
  engine->initialize(&config);
  for (int open = 1; open <= row.opens; ++open) {
    const std::string name = "p" + std::to_string(open);
    const OpenParam param{};
    ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(name.c_str(), clip.c_str(), nullptr, kOpenPlay,
                                                  &param));
    ASSERT_TRUE(handler.WaitForState(kStatePlaying, static_cast<size_t>(open)));
    std::this_thread::sleep_for(std::chrono::milliseconds(row.played_ms));
    engine->mediaStop(name.c_str());
  }
  destroyQORAEngine(&engine);
  int failures = 0, warnings = 0;
  for (const std::string& text : log.Texts()) {
    if (text.find("failed to create audio output") != std::string::npos) ++failures;
    if (text.find("no audio output could be started") != std::string::npos) ++warnings;
  }
  EXPECT_LE(failures, row.opens);
  EXPECT_EQ(failures, warnings);
}

INSTANTIATE_TEST_SUITE_P(Runs, SoundDevice,
                         ::testing::Values(DeviceCase{"played", 1, 1500},
                                           DeviceCase{"stopped_at_once", 1, 0},
                                           DeviceCase{"opened_three_times", 3, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuietCase {
  const char* name;
  bool fetch;       // fetchVideoFrames, kept playing; else a headless player
  int32_t level;
  bool log_folder;  // with a log folder; else messages would reach the process's handler
};

class QuietRun : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietRun, ClipWithSoundWritesNothingToStandardError) {
  const QuietCase& row = GetParam();
  const std::string clip = qora_test::BarsMp4(10, /*audio=*/true);
  // A folder only where the log goes. Without a log file nothing keeps
  // Qt's record of this thread alive, and the first Qt file object made on
  // it, the folder's removal at the end, would leave that record to the
  // leak check at exit.
  std::unique_ptr<QTemporaryDir> dir;
  std::string log_dir;
  if (row.log_folder) {
    dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    log_dir = dir->path().toStdString() + "/";
  }
  qora_test::RecordingHandler handler;
  EngineConfig config{"qora_test", &handler, row.log_folder ? "logs" : "", "",
                      log_dir.c_str(), row.level, 0};
  MediaStats stats{};
  std::string printed;
  {
    StderrCapture err;
    IMPEngine* engine = createQORAEngine();
    engine->initialize(&config);
    if (row.fetch) {
      // The frames come to onSnapshotVideoFrame.
      engine->fetchVideoFrames(clip.c_str(), 500, 2, nullptr, nullptr, "p", false);
    } else {
      const OpenParam param{};
      engine->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay, &param);
    }
    // Long enough for the audio output to be tried, and to fail, many times.
    handler.WaitForState(kStatePlaying);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    engine->mediaGetStats("p", &stats);
    destroyQORAEngine(&engine);
    printed = err.Release();
  }
  EXPECT_EQ("", printed);
  // The fetch's player plays on (headless playing is not paced, and may
  // have ended): its figures are those of a media playing.
  if (row.fetch) {
    EXPECT_EQ(0, stats.decoded_audio);
    EXPECT_GT(stats.decoded_video, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuietRun,
    ::testing::Values(QuietCase{"played", false, 6, true}, QuietCase{"fetched", true, 6, true},
                      QuietCase{"played_logging_off_no_folder", false, 7, false},
                      QuietCase{"fetched_logging_off_no_folder", true, 7, false}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

}  // namespace
