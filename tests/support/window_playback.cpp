/*
 * Reads which clip frame a test window shows by grabbing it and decoding the number from its
 * pixels, again and again until a condition or a deadline is met. Each grab also handles pending
 * Qt events, so the window keeps being served while a wait blocks the test thread. The fixture
 * supplies what the waits need: it brings up the display, then the window, then the engine, and
 * takes them down in reverse.
 */
#include "support/window_playback.h"

#include <stdlib.h>

#include <thread>

#include <QImage>

#include "support/frame_number.h"
#include "support/xvfb.h"

namespace qora_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kGrabInterval(10);

}  // namespace

std::string DescribeFrames(const std::vector<int>& frames) {
  // Runs of the same number are written once with their length, so that a
  // long watch stays readable: "-1 x3, 12, 13 x2".
  std::string text;
  for (size_t i = 0; i < frames.size();) {
    size_t run = 1;
    while (i + run < frames.size() && frames[i + run] == frames[i]) ++run;
    if (!text.empty()) text += ", ";
    text += std::to_string(frames[i]);
    if (run > 1) text += " x" + std::to_string(run);
    i += run;
  }
  return text.empty() ? "(no grab)" : text;
}

int WaitForFrameOnScreen(TestWindow& window, const std::function<bool(int)>& accept,
                         std::chrono::milliseconds timeout, std::vector<int>* seen) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const int frame = DecodeFrameNumber(window.Grab());
    if (seen) seen->push_back(frame);
    // A grab without a bars frame, -1, never reaches accept.
    if (frame >= 0 && accept(frame)) return frame;
    // Checked after the grab, so even a zero timeout gets one look at the window.
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(kGrabInterval);
  }
}

int WaitForStillFrame(TestWindow& window, std::chrono::milliseconds still_for,
                      std::chrono::milliseconds timeout, std::vector<int>* seen) {
  const Clock::time_point deadline = Clock::now() + timeout;
  int held = -1;
  Clock::time_point held_since = Clock::now();
  for (;;) {
    const int frame = DecodeFrameNumber(window.Grab());
    const Clock::time_point now = Clock::now();
    if (seen) seen->push_back(frame);
    // A grab that stops decoding is a change too and restarts the hold. With still_for at 800 ms,
    // frame 40 first seen at 100 ms is returned by the first grab at 900 ms or later, if every
    // grab between showed 40.
    if (frame != held) {
      held = frame;
      held_since = now;
    } else if (held >= 0 && now - held_since >= still_for) {
      return held;
    }
    if (now >= deadline) return -1;
    std::this_thread::sleep_for(kGrabInterval);
  }
}

void EngineDeleter::operator()(qora::IMPEngine* engine) const {
  destroyQORAEngine(&engine);
}

EnginePtr MakeEngine(qora::IMPEngineEventHandler* handler) {
  EnginePtr engine(createQORAEngine());
  qora::EngineConfig config{};
  config.app_id = "qora_test";
  config.event_handler = handler;
  config.log_folder = "";
  config.config_dir = "";
  config.log_dir = "";
  config.log_level = 3;
  engine->initialize(&config);
  return engine;
}

NoDisplay::NoDisplay() {
  const char* display = getenv("DISPLAY");
  // An empty DISPLAY counts as set, so it comes back empty rather than staying unset.
  had_ = display != nullptr;
  if (had_) saved_ = display;
  unsetenv("DISPLAY");
}

NoDisplay::~NoDisplay() {
  if (had_) setenv("DISPLAY", saved_.c_str(), 1);
}

void WindowPlaybackTest::SetUp() {
  display_ = std::make_unique<XvfbDisplay>();
  window_ = std::make_unique<TestWindow>(*display_);
  window_->Fill(Qt::blue);
  engine_ = MakeEngine(&handler_);
}

void WindowPlaybackTest::TearDown() {
  engine_.reset();
  window_.reset();
  display_.reset();
}

qora::VideoCanvas WindowPlaybackTest::Canvas() const {
  return qora::VideoCanvas{0, window_->WindowId()};
}

}  // namespace qora_test
