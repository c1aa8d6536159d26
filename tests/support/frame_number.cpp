#include "support/frame_number.h"

#include <algorithm>
#include <cstdlib>

#include <QTransform>

#include "support/xvfb.h"

namespace qora_test {
namespace {

constexpr int kBars = 16;
constexpr int kGrey = 128;
// A bar's mean must be this far from mid grey to count as black or white.
constexpr int kBarMargin = 64;
// Every sampled pixel of the bottom half must be this close to mid grey.
constexpr int kGreyTolerance = 40;

struct Patch {
  int mean = 0;
  int brighter = 0;  // pixels above mid grey
  int count = 0;
  int farthest_from_grey = 0;
};

Patch Sample(const QImage& picture, int cx, int cy, int rx, int ry) {
  Patch patch;
  long sum = 0;
  for (int y = std::max(0, cy - ry); y <= std::min(picture.height() - 1, cy + ry); ++y) {
    for (int x = std::max(0, cx - rx); x <= std::min(picture.width() - 1, cx + rx); ++x) {
      const int luma = qGray(picture.pixel(x, y));
      sum += luma;
      if (luma > kGrey) ++patch.brighter;
      patch.farthest_from_grey = std::max(patch.farthest_from_grey, std::abs(luma - kGrey));
      ++patch.count;
    }
  }
  patch.mean = patch.count ? static_cast<int>(sum / patch.count) : 0;
  return patch;
}

bool BottomIsGrey(const QImage& picture, int rx, int ry) {
  const int w = picture.width();
  const int h = picture.height();
  for (int row = 5; row <= 7; ++row) {
    for (int column = 1; column <= 7; ++column) {
      const Patch patch = Sample(picture, w * column / 8, h * row / 8, rx, ry);
      if (patch.farthest_from_grey > kGreyTolerance) return false;
    }
  }
  return true;
}

}  // namespace

int DecodeFrameNumber(const QImage& picture) {
  if (picture.isNull() || picture.width() < 2 * kBars || picture.height() < 16) return -1;
  const int w = picture.width();
  const int h = picture.height();
  // Patches stay well inside a bar (20 of 320 px wide) and inside a half.
  const int rx = std::min(3, w / (kBars * 5));
  const int ry = std::min(6, h / 40);
  if (!BottomIsGrey(picture, rx, ry)) return -1;
  int number = 0;
  for (int bar = 0; bar < kBars; ++bar) {
    const int cx = static_cast<int>((bar * 20 + 10) * static_cast<long>(w) / 320);
    const Patch patch = Sample(picture, cx, h / 4, rx, ry);
    const bool set = patch.mean > kGrey + kBarMargin;
    const bool clear = patch.mean < kGrey - kBarMargin;
    // A patch straddling an edge or full of noise is no bar.
    const bool uniform = set ? patch.brighter * 10 >= patch.count * 9
                             : patch.brighter * 10 <= patch.count;
    if ((!set && !clear) || !uniform) return -1;
    if (set) number |= 1 << bar;
  }
  return number;
}

int DecodeRotatedFrameNumber(const QImage& shown, int rotate) {
  if (shown.isNull()) return -1;
  // Qt turns clockwise for positive angles (y points down); the shown
  // picture is the stored one turned `rotate` degrees counter-clockwise.
  return DecodeFrameNumber(shown.transformed(QTransform().rotate(rotate)));
}

int WaitForSteadyFrame(TestWindow& window, std::chrono::milliseconds hold,
                       std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  int frame = -1;
  Clock::time_point since = Clock::now();
  const bool held = window.WaitForGrab(
      [&](const QImage& grab) {
        const int now = DecodeFrameNumber(grab);
        if (now != frame) {
          frame = now;
          since = Clock::now();
        }
        return frame >= 0 && Clock::now() - since >= hold;
      },
      timeout);
  return held ? frame : -1;
}

}  // namespace qora_test
