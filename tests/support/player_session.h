// An engine with a recording handler and, for media that must play in real
// time, a private X server and a window to draw into. Without a video output
// libvlc does not pace playback (a clip "ends" long before its length), so
// tests of timing, loops and ranges play into the window.
#ifndef QORA_TESTS_SUPPORT_PLAYER_SESSION_H
#define QORA_TESTS_SUPPORT_PLAYER_SESSION_H

#include <functional>
#include <memory>
#include <string>

#include "qora_sdk.h"
#include "support/recording_handler.h"
#include "support/xvfb.h"

namespace qora_test {

class PlayerSession {
 public:
  enum Display { kHeadless, kWindow };
  explicit PlayerSession(Display display = kWindow);
  // Destroys the engine (stopping its players) before the window and the
  // X server go away.
  ~PlayerSession();
  PlayerSession(const PlayerSession&) = delete;
  PlayerSession& operator=(const PlayerSession&) = delete;

  qora::IMPEngine* engine() const { return engine_; }
  RecordingHandler& handler() { return handler_; }
  TestWindow* window() const { return window_.get(); }

  // openMediaURLWithCanvas into the window (no canvas when headless).
  qora::ErrorCode Open(const std::string& url, qora::OpenMode mode = qora::kOpenPlay,
                       qora::OpenParam param = qora::OpenParam{},
                       const char* player_uuid = "p");
  // Opens and waits for the first Playing state; false when it never comes.
  bool OpenAndWaitPlaying(const std::string& url,
                          qora::OpenMode mode = qora::kOpenPlay,
                          qora::OpenParam param = qora::OpenParam{},
                          const char* player_uuid = "p");

  // mediaGetState etc. for player "p", for short assertions.
  int32_t State(const char* player_uuid = "p") const;
  uint64_t Position(const char* player_uuid = "p") const;
  uint64_t Duration(const char* player_uuid = "p") const;
  // Polls the state until it is `state`; false after the bound.
  bool WaitForPlayerState(int32_t state, const char* player_uuid = "p") const;
  // Polls the position until `accept` takes it; false after the bound.
  bool WaitForPosition(const std::function<bool(uint64_t)>& accept,
                       const char* player_uuid = "p") const;

 private:
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<TestWindow> window_;
  RecordingHandler handler_;
  qora::IMPEngine* engine_ = nullptr;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_PLAYER_SESSION_H
