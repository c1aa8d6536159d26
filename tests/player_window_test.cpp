// Playback into a real X window (a private Xvfb server): a bars clip opened
// on the window's canvas shows in the window and its frames advance, read
// back from the pixels on screen; what setupLocalVideoCanvas answers and
// does with a window; and where the open modes leave the media, read back
// both by mediaGetPosition and by the frame number on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QImage>
#include <QWidget>

#include "qora_sdk.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/window_playback.h"
#include "support/xvfb.h"

using namespace qora;
using namespace qora_test;
using namespace std::chrono_literals;

namespace {

constexpr char kPlayer[] = "window-player";

// True when no pixel of the grab differs from `colour` by more than a little.
bool AllOf(const QImage& grab, const QColor& colour) {
  if (grab.isNull()) return false;
  const QImage image = grab.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      const QRgb pixel = image.pixel(x, y);
      if (std::abs(qRed(pixel) - colour.red()) > 8 ||
          std::abs(qGreen(pixel) - colour.green()) > 8 ||
          std::abs(qBlue(pixel) - colour.blue()) > 8)
        return false;
    }
  }
  return true;
}

using PlayerWindow = WindowPlaybackTest;

// --- 1. the clip shows in the window and plays ---

TEST_F(PlayerWindow, UrlOpenShowsTheClipInTheWindowAndItsFramesAdvance) {
  const VideoCanvas canvas = Canvas();
  const OpenParam param{};
  ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas(kPlayer, BarsMp4(3).c_str(), &canvas,
                                                 kOpenPlay, &param));
  std::vector<int> seen;
  const int first = WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s, &seen);
  ASSERT_GE(first, 0) << "the window never showed a bars frame: " << DescribeFrames(seen);
  const int later =
      WaitForFrameOnScreen(*window_, [&](int frame) { return frame > first; }, 10s, &seen);
  ASSERT_GT(later, first) << "frames on screen: " << DescribeFrames(seen);
  const int further =
      WaitForFrameOnScreen(*window_, [&](int frame) { return frame > later; }, 10s, &seen);
  EXPECT_GT(further, later) << "frames on screen: " << DescribeFrames(seen);
  EXPECT_TRUE(handler_.WaitForState(kStatePlaying));
}

// --- 2. setupLocalVideoCanvas ---

struct CanvasCase {
  const char* name;
  bool registered;        // the call names the player that plays in the window
  bool null_canvas;       // canvas pointer null
  NativeWindow window;    // canvas.window otherwise
  ErrorCode expected;
};

// The player test comes first: an unknown player gets kPlayerNotFound
// whatever the canvas is.
const CanvasCase kCanvasCases[] = {
    {"UnknownPlayerNullCanvas", false, true, 0, kPlayerNotFound},
    {"UnknownPlayerWindowZero", false, false, 0, kPlayerNotFound},
    {"UnknownPlayerWithWindow", false, false, 0x123456, kPlayerNotFound},
    {"PlayerNullCanvas", true, true, 0, kInvalidParam},
    {"PlayerWindowZero", true, false, 0, kInvalidParam},
    // Stored only; never handed to libvlc here (see the test below).
    {"PlayerOtherWindow", true, false, 0x123456, kOk},
};

class SetupLocalVideoCanvas : public PlayerWindow,
                              public ::testing::WithParamInterface<CanvasCase> {};

TEST_P(SetupLocalVideoCanvas, Answers) {
  const CanvasCase& row = GetParam();
  const VideoCanvas canvas = Canvas();
  const OpenParam param{};
  ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas(kPlayer, BarsMp4(3).c_str(), &canvas,
                                                 kOpenPlay, &param));
  const VideoCanvas asked{0, row.window};
  EXPECT_EQ(row.expected, engine_->setupLocalVideoCanvas(row.registered ? kPlayer : "other",
                                                         row.null_canvas ? nullptr : &asked));
  // Nothing changed: the player plays on in its window.
  std::vector<int> seen;
  const int first = WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s, &seen);
  ASSERT_GE(first, 0) << DescribeFrames(seen);
  EXPECT_GT(WaitForFrameOnScreen(*window_, [&](int frame) { return frame > first; }, 10s, &seen),
            first)
      << DescribeFrames(seen);
}

INSTANTIATE_TEST_SUITE_P(Rows, SetupLocalVideoCanvas, ::testing::ValuesIn(kCanvasCases),
                         [](const ::testing::TestParamInfo<CanvasCase>& info) {
                           return std::string(info.param.name);
                         });

// A new window is only stored: the media player receives a window at the
// Play of an open, and neither the running playback nor the
// engine's mediaPlay hands it over. The second window stays as it
// was painted while the first goes on showing the clip.
TEST_F(PlayerWindow, SetupLocalVideoCanvasStoresTheWindowWithoutMovingThePlayback) {
  TestWindow second(*display_);
  second.widget()->move(320, 240);  // beside the first: grabs must not overlap
  second.Fill(Qt::red);
  ASSERT_TRUE(second.WaitForGrab([](const QImage& grab) { return AllOf(grab, Qt::red); }, 10s));

  const VideoCanvas canvas = Canvas();
  const OpenParam param{};
  ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas(kPlayer, BarsMp4(3).c_str(), &canvas,
                                                 kOpenPlay, &param));
  std::vector<int> seen;
  const int first = WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s, &seen);
  ASSERT_GE(first, 0) << DescribeFrames(seen);

  const VideoCanvas other{0, second.WindowId()};
  EXPECT_EQ(kOk, engine_->setupLocalVideoCanvas(kPlayer, &other));
  const int later =
      WaitForFrameOnScreen(*window_, [&](int frame) { return frame > first; }, 10s, &seen);
  EXPECT_GT(later, first) << DescribeFrames(seen);

  // Paused and played again by the host: still no window handed over.
  ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
  EXPECT_EQ(kOk, engine_->mediaPause(kPlayer, -1, false));
  ASSERT_TRUE(handler_.WaitForState(kStatePaused));
  EXPECT_EQ(kOk, engine_->mediaPlay(kPlayer));
  ASSERT_TRUE(handler_.WaitForState(kStatePlaying, 2));
  const int resumed =
      WaitForFrameOnScreen(*window_, [&](int frame) { return frame > later; }, 10s, &seen);
  EXPECT_GT(resumed, later) << DescribeFrames(seen);

  EXPECT_TRUE(AllOf(second.Grab(), Qt::red)) << "the second window was drawn into";
  EXPECT_EQ(-1, DecodeFrameNumber(second.Grab()));
}

// A player opened without a canvas has window 0 and plays on
// without one; it can be given a window later. No X server here:
// a windowless player on one would get a window of libvlc's own.
TEST(PlayerWithoutCanvas, SetupLocalVideoCanvasAnswers) {
  const NoDisplay no_display;
  RecordingHandler handler;
  EnginePtr engine = MakeEngine(&handler);
  const OpenParam param{};
  ASSERT_EQ(kOk, engine->openMediaURLWithCanvas(kPlayer, BarsMp4(3).c_str(), nullptr,
                                                kOpenPlay, &param));
  EXPECT_TRUE(handler.WaitForState(kStatePlaying));
  const VideoCanvas zero{0, 0};
  const VideoCanvas some{0, 0x123456};
  EXPECT_EQ(kInvalidParam, engine->setupLocalVideoCanvas(kPlayer, nullptr));
  EXPECT_EQ(kInvalidParam, engine->setupLocalVideoCanvas(kPlayer, &zero));
  EXPECT_EQ(kOk, engine->setupLocalVideoCanvas(kPlayer, &some));
  EXPECT_EQ(kPlayerNotFound, engine->setupLocalVideoCanvas("other", &some));
}

// --- 3. open modes ---

// Seek landing: libvlc seeks by a fraction of the length and, in MP4, shows
// the frame before the one at the target (a seek to the first instant of
// frame k shows k - 1; all landings measured were early, never late;
// platform notes, "Seeking precision"). A still picture for a target frame
// k may therefore be k - 2 to k; positions read back may be up to two frame
// intervals (80 ms at 25 fps) before the target, and not later than one
// frame interval after it.
constexpr int kEarlyFrames = 2;
constexpr uint64_t kEarlyMs = 80;
constexpr uint64_t kLateMs = 40;
// While playing, the first grab that shows the target may come a few frames
// after it was drawn (a grab with event handling takes up to tens of ms).
constexpr int kLateGrabFrames = 5;

struct OpenModeCase {
  const char* name;
  OpenMode mode;
  bool valid;
  uint64_t from_position;  // ms
  bool still;              // pauses on one picture (modes 1 and 2)
  int target_frame;        // frame at the position the mode seeks to
};

const OpenModeCase kOpenModeCases[] = {
    // Plays, seeking to the position at the first Playing event.
    {"PlayFrom1000", kOpenPlay, true, 1000, false, 25},
    // Pauses at the first Playing event, then seeks.
    {"PauseAt1000", kOpenPauseAtPosition, true, 1000, true, 25},
    // Pauses at the first non-zero position, then seeks (shortly after: a
    // seek right after that pause raced libvlc's decoder, src/monitor/events.cpp).
    {"PauseAtFirstPositionThen1000", kOpenPauseAtFirstPosition, true, 1000, true, 25},
    // Without a valid record mode 2 seeks back to the start.
    {"PauseAtFirstPositionThenStart", kOpenPauseAtFirstPosition, false, 1000, true, 0},
};

class OpenModeOnScreen : public PlayerWindow,
                         public ::testing::WithParamInterface<OpenModeCase> {};

TEST_P(OpenModeOnScreen, PositionAndPictureAreWhereTheModeSays) {
  const OpenModeCase& row = GetParam();
  const uint64_t target_ms = static_cast<uint64_t>(row.target_frame) * 1000 / kBarsFps;
  const VideoCanvas canvas = Canvas();
  OpenParam param{};
  param.valid = row.valid;
  param.from_position = row.from_position;
  ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas(kPlayer, BarsMp4(3).c_str(), &canvas,
                                                 row.mode, &param));
  ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
  std::vector<int> seen;

  if (row.still) {
    ASSERT_TRUE(handler_.WaitForState(kStatePaused));
    const int still = WaitForStillFrame(*window_, 800ms, 20s, &seen);
    ASSERT_GE(still, 0) << "no picture held still: " << DescribeFrames(seen);
    EXPECT_GE(still, row.target_frame - kEarlyFrames) << DescribeFrames(seen);
    EXPECT_LE(still, row.target_frame) << DescribeFrames(seen);
    uint64_t position = 0;
    ASSERT_EQ(kOk, engine_->mediaGetPosition(kPlayer, &position));
    EXPECT_GE(position + kEarlyMs, target_ms);
    EXPECT_LE(position, target_ms + kLateMs);
    int32_t state = -1;
    ASSERT_EQ(kOk, engine_->mediaGetState(kPlayer, &state));
    EXPECT_EQ(kStatePaused, state);
    // Held: a second later the same picture, the same position.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(still, DecodeFrameNumber(window_->Grab()));
    uint64_t again = 0;
    ASSERT_EQ(kOk, engine_->mediaGetPosition(kPlayer, &again));
    EXPECT_EQ(position, again);
    return;
  }

  // Mode 0 goes on playing from the position. The seek is made at the
  // first Playing event, before the first picture is shown: the first bars
  // frame on screen is already the target's (measured: frame 25 for 1000 ms
  // in every run), and the following ones advance from there.
  const int landed = WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s, &seen);
  ASSERT_GE(landed, 0) << "the window never showed a bars frame: " << DescribeFrames(seen);
  EXPECT_GE(landed, row.target_frame - kEarlyFrames) << DescribeFrames(seen);
  EXPECT_LE(landed, row.target_frame + kLateGrabFrames) << DescribeFrames(seen);
  const int later =
      WaitForFrameOnScreen(*window_, [&](int frame) { return frame > landed; }, 10s, &seen);
  EXPECT_GT(later, landed) << DescribeFrames(seen);
  uint64_t position = 0;
  ASSERT_EQ(kOk, engine_->mediaGetPosition(kPlayer, &position));
  EXPECT_GE(position + kEarlyMs, target_ms);
  int32_t state = -1;
  ASSERT_EQ(kOk, engine_->mediaGetState(kPlayer, &state));
  EXPECT_EQ(kStatePlaying, state);
  EXPECT_EQ(0u, handler_.CountState(kStatePaused));
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenModeOnScreen, ::testing::ValuesIn(kOpenModeCases),
                         [](const ::testing::TestParamInfo<OpenModeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
