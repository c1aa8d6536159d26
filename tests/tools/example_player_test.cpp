// The example player as a user sees it: started on a bars clip under a
// private X server, its screen is grabbed after a second of playing. The
// video area must show the clip (the frame number decodes from the grabbed
// pixels) and the status line a frame index. Then the keys of
// frame-accurate players are pressed (Space, Left, Right, Home, End) and
// each frame shown is read from a grab, beside the frame index and the time
// the player reads back from the engine. The same on a desktop that looks
// like a Wayland session (the player must still draw through X11), and on a
// 1280x720 clip with a sound track. The grab is kept as a PNG in the build
// tree for a person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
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
#include <cstring>
#include <memory>
#include <string>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/frame_number.h"
#include "support/media_clips.h"
#include "support/xvfb.h"

// Last: Xlib's macros (KeyPress, None, Bool...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

bool IsMidGrey(QRgb pixel) {
  return std::abs(qRed(pixel) - 128) < 24 && std::abs(qGreen(pixel) - 128) < 24 &&
         std::abs(qBlue(pixel) - 128) < 24;
}

// The picture of a bars clip of the given shape inside a letterboxed video
// area: its bottom half is the only mid-grey part, so the grey box gives the
// picture's width and bottom, and the clip's shape the rest.
QImage FindBarsPicture(const QImage& area, int shape_width, int shape_height) {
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
  const int height = width * shape_height / shape_width;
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
      if (text.startsWith("time ")) time_ = text.mid(5);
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
  QString time_;
  QRect video_area_;
};

// The desktops a player is started on: what the environment says of them.
struct Desktop {
  const char* name;
  // QT_QPA_PLATFORM as the user's session has it; null: unset.
  const char* qt_platform;
  // A Wayland session: a Wayland compositor runs (weston, headless), named
  // by WAYLAND_DISPLAY, XDG_SESSION_TYPE says "wayland", and the X server
  // is there for X11 clients, as XWayland is on such a desktop. Qt picks
  // its Wayland platform there by itself.
  bool wayland_session;
};

// Sets an environment variable (unsets it, for null) while it lives, for
// the child processes started meanwhile; then gives it its value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
    if (value != nullptr) setenv(name_.c_str(), value, 1);
    else unsetenv(name_.c_str());
  }
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// A headless Wayland compositor with its own runtime folder.
class WaylandCompositor {
 public:
  WaylandCompositor() {
    {
      const ScopedEnv runtime("XDG_RUNTIME_DIR", RuntimeDir().c_str());
      weston_ = std::make_unique<qora_test::ChildProcess>(std::vector<std::string>{
          "weston", "--backend=headless-backend.so", "--socket=" + std::string(kSocket),
          "--idle-time=0"});
    }
    const auto deadline = steady_clock::now() + seconds(20);
    while (!QFile::exists(QDir(runtime_.path()).filePath(kSocket)) &&
           steady_clock::now() < deadline && weston_->Running())
      std::this_thread::sleep_for(milliseconds(20));
  }
  bool Ready() const { return QFile::exists(QDir(runtime_.path()).filePath(kSocket)); }
  std::string RuntimeDir() const { return runtime_.path().toStdString(); }
  std::string Errors() const { return weston_->ErrorOutput(); }
  static constexpr const char* kSocket = "wayland-qora-test";

 private:
  QTemporaryDir runtime_;  // made 0700, as a runtime folder must be
  std::unique_ptr<qora_test::ChildProcess> weston_;
};

const Desktop kX11 = {"X11", "xcb", false};
const Desktop kWaylandSession = {"WaylandSession", nullptr, true};

// A desktop and the clip played there (10 s, 250 frames).
struct PlayerCase {
  Desktop desktop;
  const char* clip_name;
  std::string (*clip)();
  int width;
  int height;
};

std::string SilentBars() { return qora_test::BarsMp4(10); }
// As people's files are: 1280x720, x264's defaults (B-frames, one key
// frame), an AAC sound track.
std::string SoundBarsHd() { return qora_test::SoundMp4X264Defaults(10, 1280, 720); }

const PlayerCase kCases[] = {
    {kX11, "Bars", SilentBars, qora_test::kBarsWidth, qora_test::kBarsHeight},
    {kWaylandSession, "Bars", SilentBars, qora_test::kBarsWidth, qora_test::kBarsHeight},
    {kX11, "Sound1280x720", SoundBarsHd, 1280, 720},
};

// The player's top-level window, found by its title.
Window FindWindowNamed(Display* display, Window under, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) != 0 && name != nullptr) {
    const bool found = std::strcmp(name, title) == 0;
    XFree(name);
    if (found) return under;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i)
    found = FindWindowNamed(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Key presses as a user's keyboard gives them to the focused window.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool Focus(const char* title) {
    if (display_ == nullptr) return false;
    window_ = FindWindowNamed(display_, DefaultRootWindow(display_), title);
    if (window_ == 0) return false;
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    return true;
  }
  void Press(KeySym key) {
    XKeyEvent event{};
    event.display = display_;
    event.window = window_;
    event.root = DefaultRootWindow(display_);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display_, key);
    event.type = KeyPress;
    XSendEvent(display_, window_, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(display_, window_, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

class ExamplePlayerOn : public ExamplePlayer, public ::testing::WithParamInterface<PlayerCase> {
 protected:
  // The bars frame (from 1) in the video area now, -1 when none.
  int FrameInVideoArea() {
    const QImage screen = app_->primaryScreen()->grabWindow(0).toImage();
    const QRect area = video_area_.intersected(screen.rect());
    if (area.isEmpty()) return -1;
    const int frame = qora_test::DecodeFrameNumber(
        FindBarsPicture(screen.copy(area), GetParam().width, GetParam().height));
    return frame < 0 ? -1 : frame + 1;
  }
  // The frame the status line says is on screen, -1 when it says none.
  int FrameOnScreenInStatus() const {
    const QRegularExpressionMatch on_screen =
        QRegularExpression("\\| on screen (\\d+) ").match(status_);
    return on_screen.hasMatch() ? on_screen.captured(1).toInt() : -1;
  }
  // The frame index the status line reads back from the engine.
  int FrameIndexInStatus() const {
    const QRegularExpressionMatch index =
        QRegularExpression("^\\w+ \\| frame (\\d+) of ").match(status_);
    return index.hasMatch() ? index.captured(1).toInt() : -1;
  }
  // The time beside the seek bar, frame k's being (k - 1) / 25 s.
  static QString TimeOfFrame(int frame) {
    const int ms = (frame - 1) * 40;
    return QString("%1:%2.%3 /")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QChar('0'))
        .arg(ms % 1000, 3, 10, QChar('0'));
  }
  // After a key: the status line reports `frame` on screen, its frame index
  // and the time beside the seek bar are that frame's, and the video area
  // shows it.
  void ExpectFrameShown(int frame) {
    EXPECT_TRUE(ReadUntil([&] { return FrameOnScreenInStatus() == frame; }, seconds(10)))
        << "status: " << status_.toStdString();
    // The index and the time are read back on the player's poll timer.
    EXPECT_TRUE(ReadUntil([&] {
      return FrameIndexInStatus() == frame && time_.startsWith(TimeOfFrame(frame));
    }, seconds(2))) << "frame " << frame << ", status: " << status_.toStdString()
                    << ", time: " << time_.toStdString();
    int shown = -1;
    const auto deadline = steady_clock::now() + seconds(10);
    while ((shown = FrameInVideoArea()) != frame && steady_clock::now() < deadline) {
      ReadUntil([] { return false; }, milliseconds(50));
    }
    EXPECT_EQ(frame, shown);
  }
};

TEST_P(ExamplePlayerOn, ShowsTheClipAndItsKeysStepThroughFrames) {
  const Desktop& desktop = GetParam().desktop;
  const std::string clip = GetParam().clip();
  std::unique_ptr<WaylandCompositor> compositor;
  if (desktop.wayland_session) {
    compositor = std::make_unique<WaylandCompositor>();
    ASSERT_TRUE(compositor->Ready()) << "weston did not start: " << compositor->Errors();
  }
  {
    // The player's environment: the desktop's, with the test's own choice
    // of Qt platform (xcb, for the grab) set aside.
    const ScopedEnv platform("QT_QPA_PLATFORM", desktop.qt_platform);
    const ScopedEnv wayland("WAYLAND_DISPLAY", compositor ? WaylandCompositor::kSocket : nullptr);
    const ScopedEnv session("XDG_SESSION_TYPE", compositor ? "wayland" : "x11");
    const std::string runtime = compositor ? compositor->RuntimeDir() : "";
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", compositor ? runtime.c_str()
                                                              : std::getenv("XDG_RUNTIME_DIR"));
    // In the sanitizer build the player runs without LeakSanitizer's check at
    // exit (AddressSanitizer and UBSan stay on): Qt's X11 platform opens its
    // D-Bus accessibility bridge on a daemon thread that Qt 5 does not join,
    // which at exit was reported as leaked, or crashed LeakSanitizer's thread
    // scan, in about one run in eight.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ScopedEnv no_leak_check(
        "ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str());
    player_ = std::make_unique<qora_test::ChildProcess>(std::vector<std::string>{
        QORA_PLAYER_PATH, "--print-status", "--quit-after", "120000", clip});
  }
  ASSERT_TRUE(ReadUntil([&] { return status_.startsWith("playing") && video_area_.isValid(); },
                        seconds(30)))
      << "last status: " << status_.toStdString() << "\n" << player_->ErrorOutput();

  std::this_thread::sleep_for(seconds(1));
  // Status lines written meanwhile: the last one is what the window shows.
  ReadUntil([] { return false; }, milliseconds(300));
  const QImage screen = app_->primaryScreen()->grabWindow(0).toImage();
  const QString grab_path =
      QString(QORA_TEST_BINARY_DIR "/example_player_grab_%1_%2.png")
          .arg(desktop.name, GetParam().clip_name);
  ASSERT_TRUE(screen.save(grab_path));

  const QRect area = video_area_.intersected(screen.rect());
  ASSERT_FALSE(area.isEmpty()) << "video area off screen";
  const QImage picture = FindBarsPicture(screen.copy(area), GetParam().width, GetParam().height);
  const int frame = qora_test::DecodeFrameNumber(picture);
  EXPECT_GE(frame, 10) << "no bars frame in the video area of " << grab_path.toStdString();
  EXPECT_LT(frame, 250);

  const QRegularExpressionMatch index =
      QRegularExpression("^playing \\| frame (\\d+) of (\\d+)").match(status_);
  ASSERT_TRUE(index.hasMatch()) << status_.toStdString();
  EXPECT_GE(index.captured(1).toInt(), 10) << status_.toStdString();
  EXPECT_EQ(250, index.captured(2).toInt()) << status_.toStdString();

  // The keys, as a user presses them in the window.
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.Focus("qora player")) << "no player window on the X server";
  keyboard.Press(XK_space);
  ASSERT_TRUE(ReadUntil([&] { return status_.startsWith("paused"); }, seconds(10)))
      << "Space did not pause: " << status_.toStdString();
  // The frame the pause settled on, as the engine reported it.
  ReadUntil([] { return false; }, milliseconds(600));
  const int paused_at = FrameOnScreenInStatus();
  ASSERT_GT(paused_at, 2) << status_.toStdString();
  EXPECT_EQ(paused_at, FrameInVideoArea());
  keyboard.Press(XK_Left);
  ExpectFrameShown(paused_at - 1);
  keyboard.Press(XK_Left);
  ExpectFrameShown(paused_at - 2);
  keyboard.Press(XK_Right);
  ExpectFrameShown(paused_at - 1);
  keyboard.Press(XK_End);
  ExpectFrameShown(250);
  // Back from the last frame, twice.
  keyboard.Press(XK_Left);
  ExpectFrameShown(249);
  keyboard.Press(XK_Left);
  ExpectFrameShown(248);
  keyboard.Press(XK_Home);
  ExpectFrameShown(1);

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

INSTANTIATE_TEST_SUITE_P(Desktops, ExamplePlayerOn, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlayerCase>& info) {
                           return std::string(info.param.desktop.name) + "_" +
                                  info.param.clip_name;
                         });

}  // namespace
