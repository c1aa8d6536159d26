// A network location: a bars clip served over HTTP by a loopback server the
// test starts, opened with openMediaURLWithCanvas. An "http://" location is
// opened as a network location, so libvlc fetches it from the
// server; the server's request log shows the fetch. Played once without a
// window (Play logs an info line and plays on) and once into a
// window under Xvfb, where the frames on screen advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "qora_sdk.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/window_playback.h"
#include "support/xvfb.h"

using namespace qora;
using namespace qora_test;
using namespace std::chrono_literals;

namespace {

constexpr char kPlayer[] = "network-player";
constexpr uint64_t kClipMs = 3000;  // BarsMp4(3): 75 frames at 25 fps

struct ServedClip {
  std::unique_ptr<LoopbackHttpServer> server;
  std::string file_name;
  std::string url;
};

ServedClip ServeBarsClip() {
  const QFileInfo clip(QString::fromStdString(BarsMp4(3)));
  ServedClip served;
  served.server = std::make_unique<LoopbackHttpServer>(clip.absolutePath().toStdString());
  served.file_name = clip.fileName().toStdString();
  served.url = served.server->Url(served.file_name);
  return served;
}

bool Contains(const std::vector<std::string>& texts, const std::string& wanted) {
  return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// Polls until the position has been reported above `above`; the positions
// come from libvlc's event thread through onPositionChanged.
bool WaitForPositionAbove(const RecordingHandler& handler, uint64_t above) {
  return handler.WaitUntil([above](const std::vector<HandlerCall>& calls) {
    for (const HandlerCall& call : calls)
      if (call.kind == HandlerCall::kPositionChanged && call.position > above) return true;
    return false;
  });
}

// Opens the served clip without a canvas and follows it while it plays.
void PlayWithoutWindow(const ServedClip& served, const LogCapture& log,
                       RecordingHandler& handler) {
  EnginePtr engine = MakeEngine(&handler);
  const OpenParam param{};
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(kPlayer, served.url.c_str(), nullptr,
                                                kOpenPlay, &param));
  // Play without a window says so and plays on.
  EXPECT_TRUE(Contains(log.Texts(), "render widget of media player is null!"));
  ASSERT_TRUE(handler.WaitForState(kStatePlaying));
  // The length comes from the served file, known once playing.
  uint64_t duration = 0;
  ASSERT_EQ(kOk, engine->mediaGetDuration(kPlayer, &duration));
  EXPECT_EQ(kClipMs, duration);
  // The position advances: reported above zero, and later above a third.
  EXPECT_TRUE(WaitForPositionAbove(handler, 0));
  EXPECT_TRUE(WaitForPositionAbove(handler, kClipMs / 3));
  int32_t state = -1;
  EXPECT_EQ(kOk, engine->mediaGetState(kPlayer, &state)) << "the player is registered";
  EXPECT_EQ(0u, handler.CountState(kStateError));
  // The engine goes here, stopping and destroying the player.
}

// What the terminal got, escape characters made visible.
std::string Printable(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return shown;
}

// Without a window. With no X server libvlc's video output drops the
// pictures; DISPLAY is cleared so that an X server of the environment is not
// used either. Such a player is not paced (platform notes), so the test
// reads what libvlc reports rather than watching the clock.
TEST(PlayerNetwork, HttpLocationPlaysWithoutAWindow) {
  const NoDisplay no_display;
  ServedClip served = ServeBarsClip();
  LogCapture log;
  RecordingHandler handler;
  // Everything written to the terminal, up to the player's destruction.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  PlayWithoutWindow(served, log, handler);
  const std::string terminal =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  // The forced X11 output finds no window and drops the pictures. No other
  // video output may take over, also not once the player lets go of its
  // window at the stop: left to choose, libvlc picks a terminal output that
  // writes escape codes to the host's terminal and can crash the host
  // (platform notes, "Video output").
  EXPECT_EQ(std::string::npos, terminal.find('\x1b')) << Printable(terminal);
  for (const std::string& text : log.Texts())
    EXPECT_EQ(std::string::npos, text.find("using vout display module")) << text;
  EXPECT_NE(std::string::npos, served.server->RequestLog().find("GET /" + served.file_name))
      << served.server->RequestLog();
}

// Into a window: the served clip shows and plays in real time.
TEST(PlayerNetwork, HttpLocationPlaysInAWindow) {
  ServedClip served = ServeBarsClip();
  XvfbDisplay display;
  TestWindow window(display);
  window.Fill(Qt::blue);
  RecordingHandler handler;
  EnginePtr engine = MakeEngine(&handler);

  const VideoCanvas canvas{0, window.WindowId()};
  const OpenParam param{};
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(kPlayer, served.url.c_str(), &canvas,
                                                kOpenPlay, &param));
  std::vector<int> seen;
  const int first = WaitForFrameOnScreen(window, [](int) { return true; }, 20s, &seen);
  ASSERT_GE(first, 0) << "the window never showed a bars frame: " << DescribeFrames(seen);
  const int later =
      WaitForFrameOnScreen(window, [&](int frame) { return frame > first; }, 10s, &seen);
  EXPECT_GT(later, first) << DescribeFrames(seen);
  ASSERT_TRUE(handler.WaitForState(kStatePlaying));
  uint64_t duration = 0;
  ASSERT_EQ(kOk, engine->mediaGetDuration(kPlayer, &duration));
  EXPECT_EQ(kClipMs, duration);
  // The position, as the host reads it, advances too (libvlc updates it
  // less often than frames are shown).
  EXPECT_TRUE(WaitForPositionAbove(handler, 0));
  EXPECT_TRUE(WaitForPositionAbove(handler, kClipMs / 3));
  uint64_t position = 0;
  ASSERT_EQ(kOk, engine->mediaGetPosition(kPlayer, &position));
  EXPECT_GT(position, kClipMs / 3);
  EXPECT_NE(std::string::npos, served.server->RequestLog().find("GET /" + served.file_name))
      << served.server->RequestLog();
}

}  // namespace
