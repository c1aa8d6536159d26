// The example player as a user sees it: started on a bars clip under a
// private X server, its screen is grabbed after a second of playing. The
// video area must show the clip (the frame number decodes from the grabbed
// pixels) and the status line a frame index. The grab is kept as a PNG in
// the build tree for a person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/xvfb.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

bool IsMidGrey(QRgb pixel) {
  return std::abs(qRed(pixel) - 128) < 24 && std::abs(qGreen(pixel) - 128) < 24 &&
         std::abs(qBlue(pixel) - 128) < 24;
}

// The picture of a bars clip inside a letterboxed video area: its bottom
// half is the only mid-grey part, so the grey box gives the picture's width
// and bottom, and the clip's 4:3 shape the rest.
QImage FindBarsPicture(const QImage& area) {
  int left = area.width(), right = -1, top = area.height(), bottom = -1;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      if (!IsMidGrey(area.pixel(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return QImage();
  const int width = right - left + 1;
  const int height = width * qora_test::kBarsHeight / qora_test::kBarsWidth;
  return area.copy(left, bottom + 1 - height, width, height);
}

class ExamplePlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, setenv("XDG_CONFIG_HOME", config_.path().toUtf8().constData(), 1));
    display_ = std::make_unique<qora_test::XvfbDisplay>();
    // The test's own connection to the server, for the grab.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override {
    player_.reset();
    app_.reset();
    display_.reset();
  }

  // Reads the player's report lines until `done` is true of the last one or
  // `timeout` passes; remembers the last status line and video area.
  bool ReadUntil(const std::function<bool()>& done, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!done()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      std::string line;
      if (left.count() <= 0 || !player_->ReadReportLine(&line, left)) return done();
      const QString text = QString::fromStdString(line);
      if (text.startsWith("status ")) status_ = text.mid(7);
      const QRegularExpressionMatch area =
          QRegularExpression("^video-area (-?\\d+) (-?\\d+) (\\d+) (\\d+)$").match(text);
      if (area.hasMatch())
        video_area_ = QRect(area.captured(1).toInt(), area.captured(2).toInt(),
                            area.captured(3).toInt(), area.captured(4).toInt());
    }
    return true;
  }

  QTemporaryDir config_;
  int argc_ = 1;
  char arg0_[16] = "qora_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<qora_test::XvfbDisplay> display_;
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<qora_test::ChildProcess> player_;
  QString status_;
  QRect video_area_;
};

TEST_F(ExamplePlayer, ShowsTheClipAndTheFrameIndexInItsWindow) {
  const std::string clip = qora_test::BarsMp4(10);
  // In the sanitizer build the player runs without LeakSanitizer's check at
  // exit (AddressSanitizer and UBSan stay on): Qt's X11 platform opens its
  // D-Bus accessibility bridge on a daemon thread that Qt 5 does not join,
  // which at exit was reported as leaked, or crashed LeakSanitizer's thread
  // scan, in about one run in eight.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved_asan = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (saved_asan + ":detect_leaks=0").c_str(), 1);
  player_ = std::make_unique<qora_test::ChildProcess>(std::vector<std::string>{
      QORA_PLAYER_PATH, "--print-status", "--quit-after", "60000", clip});
  if (asan != nullptr) setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(ReadUntil([&] { return status_.startsWith("playing") && video_area_.isValid(); },
                        seconds(30)))
      << "last status: " << status_.toStdString() << "\n" << player_->ErrorOutput();

  std::this_thread::sleep_for(seconds(1));
  // Status lines written meanwhile: the last one is what the window shows.
  ReadUntil([] { return false; }, milliseconds(300));
  const QImage screen = app_->primaryScreen()->grabWindow(0).toImage();
  const QString grab_path = QORA_TEST_BINARY_DIR "/example_player_grab.png";
  ASSERT_TRUE(screen.save(grab_path));

  const QRect area = video_area_.intersected(screen.rect());
  ASSERT_FALSE(area.isEmpty()) << "video area off screen";
  const QImage picture = FindBarsPicture(screen.copy(area));
  const int frame = qora_test::DecodeFrameNumber(picture);
  EXPECT_GE(frame, 10) << "no bars frame in the video area of " << grab_path.toStdString();
  EXPECT_LT(frame, 250);

  const QRegularExpressionMatch index =
      QRegularExpression("^playing \\| frame (\\d+) of (\\d+)").match(status_);
  ASSERT_TRUE(index.hasMatch()) << status_.toStdString();
  EXPECT_GE(index.captured(1).toInt(), 10) << status_.toStdString();
  EXPECT_EQ(250, index.captured(2).toInt()) << status_.toStdString();

  // Closing (SIGTERM closes the window) shuts the engine down cleanly.
  ASSERT_EQ(0, kill(player_->pid(), SIGTERM));
  int status = 0;
  const auto deadline = steady_clock::now() + seconds(30);
  pid_t done = 0;
  while ((done = waitpid(player_->pid(), &status, WNOHANG)) == 0 &&
         steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_EQ(player_->pid(), done) << "the player did not close";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << "\n" << player_->ErrorOutput();
}

}  // namespace
