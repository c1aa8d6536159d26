// Network sources that fail or stall: a clip with sound served over
// loopback HTTP at twice its bitrate (so the player holds only a few
// seconds ahead, as on a real network), the server killed or frozen
// (SIGSTOP) at a set moment of playback, or not there at the open.
//
// Every engine call made after the fault runs under a watchdog that fails
// the case only when the call has not returned within 10 s; the time each
// call took is printed and recorded as a test property, not asserted. What
// is asserted: the states the host is told, the log line of a failed
// source, that the calls return, and that a stopped player's name can be
// used again at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "qora_sdk.h"
#include "support/hls_vod.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/watchdog.h"
#include "support/window_playback.h"

using namespace qora;
using namespace qora_test;
using namespace std::chrono_literals;

namespace {

constexpr char kPlayer[] = "net-player";
constexpr int kClipSeconds = 20;
// A call that has not returned after this has hung.
constexpr std::chrono::milliseconds kCallBound = 10s;

// kHls: the MP4 clip cut into 2 s MPEG-TS segments of an HLS VOD playlist;
// libvlc's HLS reader fetches them on threads of its own, whose reads its
// stop does not interrupt.
enum class Container { kMp4, kMp4IndexFirst, kMkv, kHls };

enum class Fault {
  kKilledAt2s,         // the server killed at 2 s of playback
  kDownAtOpen,         // nothing listens at the open
  kFrozenAt1sSilence,  // frozen at 1 s, left so until the player gives up
  kSilenceThenPlay,    // the same, then mediaPlay: given up again
  kFrozenAt1sStop,     // frozen at 1 s, then mediaStop and the name reused
  kFrozenAt1sDestroy,  // frozen at 1 s, then destroyQORAEngine
};

struct Row {
  const char* name;
  Container container;
  Fault fault;
};

// The clip to serve; an HLS one is made in `hls_folder`.
std::string Clip(Container container, const std::string& hls_folder) {
  switch (container) {
    case Container::kMp4:
      return SoundMp4X264Defaults(kClipSeconds);
    case Container::kMp4IndexFirst:
      return SoundMp4Faststart(kClipSeconds);
    case Container::kMkv:
      return SoundMkvRemux(kClipSeconds);
    case Container::kHls:
      return HlsVodOf(SoundMp4X264Defaults(kClipSeconds), hls_folder);
  }
  return {};
}

uint64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Runs one engine call under the watchdog and records how long it took.
template <typename Call>
auto Timed(Watchdog& watchdog, const char* what, Call call) {
  const Watchdog::Scope scope(watchdog, 0, what);
  const auto began = std::chrono::steady_clock::now();
  auto result = call();
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  std::printf("[call] %s: %.3f ms\n", what, took.count() / 1000.0);
  ::testing::Test::RecordProperty(std::string("ms_") + what,
                                  std::to_string(took.count() / 1000));
  return result;
}

bool PositionAbove(const RecordingHandler& handler, uint64_t above) {
  return handler.WaitUntil([above](const std::vector<HandlerCall>& calls) {
    for (const HandlerCall& call : calls)
      if (call.kind == HandlerCall::kPositionChanged && call.position > above) return true;
    return false;
  });
}

size_t CallsOf(const RecordingHandler& handler, const std::string& player) {
  size_t count = 0;
  for (const HandlerCall& call : handler.Calls()) count += call.player_uuid == player;
  return count;
}

// The log lines that report the source of `url` failed.
std::vector<std::string> FailureLines(const LogCapture& log, const std::string& url) {
  std::vector<std::string> lines;
  for (const std::string& text : log.Texts())
    if (text.find("cannot read") != std::string::npos && text.find(url) != std::string::npos)
      lines.push_back(text);
  return lines;
}

std::string Join(const std::vector<int32_t>& states) {
  std::string text;
  for (int32_t state : states) text += std::to_string(state) + " ";
  return text;
}

class NetworkSource : public ::testing::TestWithParam<Row> {};

TEST_P(NetworkSource, FailureIsToldAndNoCallWaits) {
  const Row& row = GetParam();
  // Each case prints its calls' durations, the states told and the log line.
  std::printf("[row] %s\n", row.name);
  const NoDisplay no_display;
  QTemporaryDir hls_folder;
  ASSERT_TRUE(hls_folder.isValid());
  const std::string clip = Clip(row.container, hls_folder.path().toStdString());
  const QFileInfo clip_info(QString::fromStdString(clip));
  const uint64_t rate = 2 * FileSize(SoundMp4X264Defaults(kClipSeconds)) / kClipSeconds;
  ASSERT_GT(rate, 0u);
  auto server = std::make_unique<LoopbackHttpServer>(clip_info.absolutePath().toStdString(), rate);
  const std::string url = row.fault == Fault::kDownAtOpen
                              ? ClosedLoopbackUrl(clip_info.fileName().toStdString())
                              : server->Url(clip_info.fileName().toStdString());
  LogCapture log;
  RecordingHandler handler;
  Watchdog watchdog(1, kCallBound, row.name);
  EnginePtr engine = MakeEngine(&handler);
  const OpenParam param{};
  ASSERT_EQ(kOk, Timed(watchdog, "open", [&] {
              return engine->openMediaURLWithCanvas(kPlayer, url.c_str(), nullptr, kOpenPlay,
                                                    &param);
            }));

  switch (row.fault) {
    case Fault::kKilledAt2s:
    case Fault::kDownAtOpen: {
      if (row.fault == Fault::kKilledAt2s) {
        ASSERT_TRUE(PositionAbove(handler, 2000)) << Join(handler.States());
        server->Kill();
      }
      // What was held is played out first; then the error, never the end.
      ASSERT_TRUE(handler.WaitForState(kStateError)) << Join(handler.States());
      EXPECT_EQ(0u, handler.CountState(kStateEnded)) << Join(handler.States());
      const std::vector<std::string> lines = FailureLines(log, url);
      EXPECT_EQ(1u, lines.size());
      for (const std::string& line : lines) {
        std::printf("[log] %s\n", line.c_str());
        // A connection cut mid-play is the source's failure, not an end to
        // start the media again from.
        if (row.fault == Fault::kKilledAt2s) {
          EXPECT_NE(std::string::npos, line.find("the stream ended at")) << line;
        }
      }
      std::printf("[states] %s\n", Join(handler.States()).c_str());
      int32_t state = -1;
      EXPECT_EQ(kOk, Timed(watchdog, "mediaGetState", [&] {
                  return engine->mediaGetState(kPlayer, &state);
                }));
      EXPECT_EQ(kStateError, state);
      break;
    }
    case Fault::kFrozenAt1sSilence:
    case Fault::kSilenceThenPlay: {
      ASSERT_TRUE(PositionAbove(handler, 1000)) << Join(handler.States());
      server->Freeze();
      const auto silence = std::chrono::milliseconds(kSourceSilenceMs) + kEventWait;
      ASSERT_TRUE(handler.WaitForState(kStateError, 1, silence)) << Join(handler.States());
      size_t failures = 1;
      if (row.fault == Fault::kSilenceThenPlay) {
        // Tried again on a source still silent: watched again, given up again.
        EXPECT_EQ(kOk, Timed(watchdog, "mediaPlay", [&] { return engine->mediaPlay(kPlayer); }));
        ASSERT_TRUE(handler.WaitForState(kStateError, 2, silence)) << Join(handler.States());
        failures = 2;
      }
      const std::vector<std::string> lines = FailureLines(log, url);
      ASSERT_EQ(failures, lines.size());
      for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, line.find("sent nothing")) << line;
      std::printf("[log] %s\n[states] %s\n", lines[0].c_str(), Join(handler.States()).c_str());
      uint64_t position = 0;
      EXPECT_EQ(kOk, Timed(watchdog, "mediaGetPosition", [&] {
                  return engine->mediaGetPosition(kPlayer, &position);
                }));
      break;
    }
    case Fault::kFrozenAt1sStop: {
      ASSERT_TRUE(PositionAbove(handler, 1000)) << Join(handler.States());
      server->Freeze();
      // libvlc's reader is now blocked on the server.
      std::this_thread::sleep_for(500ms);
      // Calls on the stalled player, and a fetch from the frozen server,
      // return: the fetch with no frame, which it says.
      int32_t index = 0;
      // kInvalidParam where the frame count is not known (HLS).
      EXPECT_NE(kPlayerNotFound, Timed(watchdog, "mediaSetFrameIndex", [&] {
                  return engine->mediaSetFrameIndex(kPlayer, 100);
                }));
      EXPECT_EQ(kOk, Timed(watchdog, "mediaGetFrameIndex", [&] {
                  return engine->mediaGetFrameIndex(kPlayer, &index);
                }));
      EXPECT_EQ(kOk, Timed(watchdog, "mediaPause", [&] {
                  return engine->mediaPause(kPlayer, -1, false);
                }));
      QTemporaryDir fetched;
      const std::string pattern = fetched.filePath("frame_%1.png").toStdString();
      EXPECT_EQ(kPlayerNotFound, Timed(watchdog, "fetchVideoFrames", [&] {
                  return engine->fetchVideoFrames(url.c_str(), 500, 1, nullptr, pattern.c_str(),
                                                  nullptr, true);
                }));
      EXPECT_EQ(kOk, Timed(watchdog, "mediaStop", [&] { return engine->mediaStop(kPlayer); }));
      int32_t state = -1;
      EXPECT_EQ(kPlayerNotFound, engine->mediaGetState(kPlayer, &state));
      // Nothing more of the stopped player reaches the host.
      const size_t told = CallsOf(handler, kPlayer);
      std::this_thread::sleep_for(1s);
      EXPECT_EQ(told, CallsOf(handler, kPlayer));
      // The name is free: a new player under it plays a clip of a server
      // that answers.
      const std::string local = SoundMp4X264Defaults(3);
      LoopbackHttpServer live(QFileInfo(QString::fromStdString(local)).absolutePath().toStdString());
      const std::string live_url =
          live.Url(QFileInfo(QString::fromStdString(local)).fileName().toStdString());
      handler.Clear();
      EXPECT_EQ(kOk, Timed(watchdog, "open again", [&] {
                  return engine->openMediaURLWithCanvas(kPlayer, live_url.c_str(), nullptr,
                                                        kOpenPlay, &param);
                }));
      EXPECT_TRUE(handler.WaitForState(kStatePlaying)) << Join(handler.States());
      Timed(watchdog, "destroyQORAEngine", [&] {
        engine.reset();
        return 0;
      });
      break;
    }
    case Fault::kFrozenAt1sDestroy: {
      ASSERT_TRUE(PositionAbove(handler, 1000)) << Join(handler.States());
      server->Freeze();
      std::this_thread::sleep_for(500ms);
      Timed(watchdog, "destroyQORAEngine", [&] {
        engine.reset();
        return 0;
      });
      break;
    }
  }
  Timed(watchdog, "destroyQORAEngine", [&] {
    engine.reset();
    return 0;
  });
  // A player still finishing in the background is let go by the kernel
  // closing its connection; the process's exit waits for it.
  server->Kill();
}

const Row kRows[] = {
    {"Mp4KilledAt2s", Container::kMp4, Fault::kKilledAt2s},
    {"Mp4IndexFirstKilledAt2s", Container::kMp4IndexFirst, Fault::kKilledAt2s},
    {"MkvKilledAt2s", Container::kMkv, Fault::kKilledAt2s},
    {"Mp4DownAtOpen", Container::kMp4, Fault::kDownAtOpen},
    {"MkvDownAtOpen", Container::kMkv, Fault::kDownAtOpen},
    {"Mp4FrozenUntilSilence", Container::kMp4, Fault::kFrozenAt1sSilence},
    {"Mp4IndexFirstFrozenUntilSilence", Container::kMp4IndexFirst, Fault::kFrozenAt1sSilence},
    {"MkvFrozenUntilSilence", Container::kMkv, Fault::kFrozenAt1sSilence},
    {"HlsFrozenUntilSilence", Container::kHls, Fault::kFrozenAt1sSilence},
    {"Mp4SilenceThenPlay", Container::kMp4, Fault::kSilenceThenPlay},
    {"HlsSilenceThenPlay", Container::kHls, Fault::kSilenceThenPlay},
    {"Mp4FrozenThenStop", Container::kMp4, Fault::kFrozenAt1sStop},
    {"Mp4IndexFirstFrozenThenStop", Container::kMp4IndexFirst, Fault::kFrozenAt1sStop},
    {"MkvFrozenThenStop", Container::kMkv, Fault::kFrozenAt1sStop},
    {"HlsFrozenThenStop", Container::kHls, Fault::kFrozenAt1sStop},
    {"Mp4FrozenThenDestroy", Container::kMp4, Fault::kFrozenAt1sDestroy},
    {"MkvFrozenThenDestroy", Container::kMkv, Fault::kFrozenAt1sDestroy},
    {"HlsFrozenThenDestroy", Container::kHls, Fault::kFrozenAt1sDestroy},
};

INSTANTIATE_TEST_SUITE_P(Rows, NetworkSource, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
