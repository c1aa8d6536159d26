// For tests that play real media through the engine, into a TestWindow
// (support/xvfb.h) or without any window: reading which frame of a bars clip
// (support/media_clips.h) the window shows, by grabbing it and decoding the
// frame number from its pixels, with bounded waits; an engine owned by the
// test for one scope; and a scope without DISPLAY.
#ifndef QORA_TESTS_SUPPORT_WINDOW_PLAYBACK_H
#define QORA_TESTS_SUPPORT_WINDOW_PLAYBACK_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qora_sdk.h"
#include "support/recording_handler.h"
#include "support/xvfb.h"

namespace qora_test {

struct TestWindow;

// The frame numbers decoded from successive grabs, -1 for a grab that shows
// no bars frame; for failure messages.
std::string DescribeFrames(const std::vector<int>& frames);

// Grabs the window until a grab decodes to a frame number that `accept`
// takes, and returns that number; -1 after `timeout`. Every decoded number
// (including -1) is appended to *seen when given.
int WaitForFrameOnScreen(TestWindow& window, const std::function<bool(int)>& accept,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20),
                         std::vector<int>* seen = nullptr);

// Grabs the window until one frame number has stayed on screen, unchanged
// in every grab, for `still_for`; returns it. -1 when no picture holds still
// that long before `timeout`.
int WaitForStillFrame(TestWindow& window,
                      std::chrono::milliseconds still_for = std::chrono::milliseconds(800),
                      std::chrono::milliseconds timeout = std::chrono::seconds(20),
                      std::vector<int>* seen = nullptr);

// An engine created for the test and destroyed (with its players) when the
// pointer goes away.
struct EngineDeleter {
  void operator()(qora::IMPEngine* engine) const;
};
using EnginePtr = std::unique_ptr<qora::IMPEngine, EngineDeleter>;

// createQORAEngine, then initialize with app id "qora_test", the handler
// (may be null) and no file logging. Players opened afterwards report to
// the handler, which must outlive the engine.
EnginePtr MakeEngine(qora::IMPEngineEventHandler* handler);

// Unsets DISPLAY for its lifetime, so that a windowless player meets no X
// server, not even one of the environment; gives it its value back after.
class NoDisplay {
 public:
  NoDisplay();
  ~NoDisplay();
  NoDisplay(const NoDisplay&) = delete;
  NoDisplay& operator=(const NoDisplay&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

// An engine playing into a shown test window on a private X server, as
// a gtest fixture. Declared in the order the support headers ask for
// (display, window, players): destruction stops the players first, then
// closes the window, then the X server. The window is painted blue, which
// is not a bars picture: whatever decodes to a frame number was drawn by
// the player.
class WindowPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qora::VideoCanvas Canvas() const;

  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<TestWindow> window_;
  RecordingHandler handler_;
  EnginePtr engine_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_WINDOW_PLAYBACK_H
