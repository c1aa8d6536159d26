#include "support/xvfb.h"

#include <stdlib.h>

#include <cctype>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "support/child_process.h"

namespace qora_test {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptor on which Xvfb writes its display number once it accepts clients.
constexpr int kDisplayFd = 3;

// A session bus address nothing listens on. With a display and no session
// bus, libdbus "autolaunches" one: it forks and runs dbus-launch, from
// libvlc's decoder thread each time a video window opens (the screensaver
// inhibitor) and from Qt. A child forked from a busy multithreaded process
// under the sanitizer's allocator can block for good before its exec, and
// the parent then waits on its pipe for ever, inside the player's stop.
// Refusing the connection at once is what a session without a bus gives,
// minus the fork.
constexpr char kNoSessionBus[] = "unix:path=/nonexistent/qora-test-session-bus";

bool GetEnv(const char* name, std::string* value) {
  const char* text = getenv(name);
  if (!text) return false;
  *value = text;
  return true;
}

void RestoreEnv(const char* name, bool had, const std::string& value) {
  if (had) {
    setenv(name, value.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

void HandleEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::sendPostedEvents();
  QGuiApplication::sync();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen",
                               "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
      kDisplayFd);
  std::string line;
  const bool reported = server_->ReadReportLine(&line, std::chrono::seconds(30));
  while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  const bool numeric = !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
  if (!reported || !numeric) {
    server_->Stop();
    throw std::runtime_error("Xvfb did not report a display (got \"" + line + "\"):\n" +
                             server_->ErrorOutput());
  }
  name_ = ":" + line;
  had_display_ = GetEnv("DISPLAY", &previous_display_);
  setenv("DISPLAY", name_.c_str(), 1);
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) {
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    set_bus_ = true;
  }
}

XvfbDisplay::~XvfbDisplay() {
  server_->Stop();
  RestoreEnv("DISPLAY", had_display_, previous_display_);
  if (set_bus_) unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TestWindow::TestWindow(const XvfbDisplay& display, int width, int height) {
  if (!QCoreApplication::instance()) {
    had_platform_ = GetEnv("QT_QPA_PLATFORM", &previous_platform_);
    // The test environment asks for the offscreen platform; these windows
    // must be real X windows on the display.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Plain raster widgets: without this Qt loads the X server's OpenGL
    // driver, which keeps memory from its start-up and is unloaded before
    // exit, where LeakSanitizer can no longer tell whose memory it was.
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  } else if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
             QGuiApplication::platformName() != QLatin1String("xcb")) {
    throw std::runtime_error("the existing application object is not an xcb QApplication");
  }
  widget_ = new QWidget;
  widget_->setAttribute(Qt::WA_NativeWindow);
  widget_->setWindowTitle(QStringLiteral("qora test window"));
  widget_->setFixedSize(width, height);
  widget_->move(0, 0);
  widget_->show();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (!(widget_->windowHandle() && widget_->windowHandle()->isExposed())) {
    if (Clock::now() >= deadline) {
      delete widget_;
      throw std::runtime_error("the test window was never exposed on " + display.name());
    }
    HandleEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  HandleEvents();
}

TestWindow::~TestWindow() {
  delete widget_;
  if (app_) {
    QCoreApplication::processEvents();
    app_.reset();
    RestoreEnv("QT_QPA_PLATFORM", had_platform_, previous_platform_);
  }
}

uintptr_t TestWindow::WindowId() const { return static_cast<uintptr_t>(widget_->winId()); }

QImage TestWindow::Grab() {
  HandleEvents();
  QScreen* screen = widget_->windowHandle() ? widget_->windowHandle()->screen()
                                            : QGuiApplication::primaryScreen();
  if (!screen) return QImage();
  return screen->grabWindow(static_cast<WId>(WindowId())).toImage();
}

bool TestWindow::WaitForGrab(const std::function<bool(const QImage&)>& accept,
                             std::chrono::milliseconds timeout, QImage* last) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    QImage grab = Grab();
    const bool accepted = accept(grab);
    if (last) *last = grab;
    if (accepted) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TestWindow::Fill(const QColor& colour) {
  QPalette palette = widget_->palette();
  palette.setBrush(QPalette::Window, colour);
  widget_->setPalette(palette);
  widget_->setAutoFillBackground(true);
  widget_->update();
  HandleEvents();
}

void TestWindow::Show(const QImage& picture) {
  QPalette palette = widget_->palette();
  palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture)));
  widget_->setPalette(palette);
  widget_->setAutoFillBackground(true);
  widget_->update();
  HandleEvents();
}

}  // namespace qora_test
