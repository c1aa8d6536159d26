// A private X server for tests that need real windows, and a real Qt window
// on it for a player to draw into. Tests using them pass with no DISPLAY in
// the environment.
//
// Destruction order matters: stop the players drawing into a TestWindow
// before destroying it, and destroy the TestWindow (which may own the
// QApplication) before the XvfbDisplay. Qt ends the process when its X
// server goes away under it. Declaring them in the order display, window,
// players gives that order.
#ifndef QORA_TESTS_SUPPORT_XVFB_H
#define QORA_TESTS_SUPPORT_XVFB_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QColor>
#include <QImage>

class QApplication;
class QWidget;

namespace qora_test {

class ChildProcess;

// Starts "Xvfb -displayfd N -screen 0 640x480x24 -nolisten tcp -noreset";
// Xvfb picks a free display number itself. Once the server reports it ready
// (bounded wait), DISPLAY names it for the whole process. Construct it
// before starting threads that read the environment. Without a session bus
// in the environment, DBUS_SESSION_BUS_ADDRESS names one that refuses
// connections, so that nothing forks to start a bus for the display.
class XvfbDisplay {
 public:
  // Throws std::runtime_error, with Xvfb's error output, when the server
  // does not come up.
  XvfbDisplay();
  // Stops and reaps the server, then gives DISPLAY its previous value (or
  // unsets it).
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N".
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
  bool had_display_ = false;
  std::string previous_display_;
  bool set_bus_ = false;  // DBUS_SESSION_BUS_ADDRESS is ours to unset
};

// A shown, exposed, native 320x240 top-level QWidget on the display. Creates
// the QApplication (on the xcb platform, whatever QT_QPA_PLATFORM said) when
// there is none, and owns it then; an existing QApplication must be an xcb
// one. Use from the thread that made it (the test's main thread).
struct TestWindow {
  // Throws std::runtime_error when no exposed window can be had.
  // 320x240 by default, the bars clips' size; a 16:9 clip fills a 320x180
  // one (bars pictures are read whole, without borders).
  explicit TestWindow(const XvfbDisplay& display, int width = 320, int height = 240);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // The X window id, for a player's canvas (qora::NativeWindow).
  uintptr_t WindowId() const;
  QWidget* widget() const { return widget_; }

  // What the screen shows in the window now, after handling pending Qt
  // events (a grab of the window id, so children such as a video output's
  // own window are included).
  QImage Grab();
  // Grabs until `accept` takes a grab or `timeout` passes; the last grab
  // goes to *last when given.
  bool WaitForGrab(const std::function<bool(const QImage&)>& accept,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20),
                   QImage* last = nullptr);

  // Paints the window's background with a colour, or with a picture from
  // its top left corner; for checking grabs, or for telling whether a
  // player drew over it.
  void Fill(const QColor& colour);
  void Show(const QImage& picture);

 private:
  // QApplication keeps references to these: they outlive app_.
  int argc_ = 1;
  char arg0_[16] = "qora_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QApplication> app_;  // null when the QApplication is not ours
  QWidget* widget_ = nullptr;
  bool had_platform_ = false;
  std::string previous_platform_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_XVFB_H
