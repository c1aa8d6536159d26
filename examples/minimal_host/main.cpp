// A minimal host: plays a media file for a moment without a window of its
// own, logging into ./qora_sdk_logs/, and prints what the engine reads.
//   qora-minimal-host <media>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "qora_sdk.h"

// Notes the states the player tells; called on the player's own thread.
// libvlc goes on reporting its buffering after the media has started to play,
// so Playing is soon followed by Buffering: a wait for a state notes that the
// state was told, as the last state told may already be another.
class StateWatcher : public qora::IMPEngineEventHandler {
 public:
  void onPlayerStateChanged(const char*, int32_t state, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == qora::kStatePlaying) played_ = true;
    if (state >= qora::kStateStopped) over_ = true;  // stopped, ended or failed
    told_ += (told_.empty() ? "" : " ") + std::to_string(state);
    changed_.notify_all();
  }
  // Waits until the media has played (true), or has stopped, ended or
  // failed without playing; either may have been told before the wait.
  bool WaitUntilPlaying(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return played_ || over_; });
    return played_;
  }
  // The states told so far, in order, for a message.
  std::string Told() {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool played_ = false;  // Playing was told
  bool over_ = false;    // Stopped, Ended or Error was told
  std::string told_;
};

// Prints what failed and the code the engine returned.
bool Check(qora::ErrorCode code, const char* what) {
  if (code != qora::kOk) std::fprintf(stderr, "%s failed: error %d\n", what, int(code));
  return code == qora::kOk;
}

int main(int argc, char** argv) {
  const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
  if (argc != 2 || help) {
    std::fprintf(help ? stdout : stderr,
                 "Usage: %s <media>\n"
                 "Plays a media file (path or location) for a moment, prints its\n"
                 "duration, frame rate and frame count; logs into ./qora_sdk_logs/.\n",
                 argv[0]);
    return help ? 0 : 1;
  }
  qora::IMPEngine* engine = createQORAEngine();
  if (engine == nullptr) {
    std::fprintf(stderr, "createQORAEngine failed\n");
    return 2;
  }
  StateWatcher watcher;

  qora::EngineConfig config{};
  config.app_id = "qora-minimal-host";
  config.event_handler = &watcher;
  config.log_dir = "./";                // must exist; the library makes only
  config.log_folder = "qora_sdk_logs";  // this folder inside it
  config.log_level = 3;                 // info and above
  if (!Check(engine->initialize(&config), "initialize")) {
    destroyQORAEngine(&engine);
    return 2;
  }

  int32_t build = 0;
  const char* version = engine->getSdkVersion(&build);
  std::printf("qora_sdk %s (build %d), log in ./qora_sdk_logs/\n", version, int(build));

  // No canvas: where there is a display, libvlc shows the video in a window
  // of its own; without one it plays on without pictures.
  qora::OpenParam open{};
  int status = 2;
  if (Check(engine->openMediaURLWithCanvas("main", argv[1], nullptr, qora::kOpenPlay, &open),
            "openMediaURLWithCanvas")) {
    uint64_t duration = 0;
    float fps = 0;
    int32_t frames = 0;
    if (!watcher.WaitUntilPlaying(std::chrono::seconds(20)))
      std::fprintf(stderr, "%s does not play (states told: %s; see the log)\n", argv[1],
                   watcher.Told().c_str());
    else if (Check(engine->mediaGetDuration("main", &duration), "mediaGetDuration") &&
             Check(engine->mediaGetFps("main", &fps), "mediaGetFps") &&
             Check(engine->mediaGetFrameCount("main", &frames), "mediaGetFrameCount")) {
      std::printf("%s: %llu ms, %.2f fps, %d frames\n", argv[1],
                  static_cast<unsigned long long>(duration), fps, int(frames));
      status = 0;
    }
    if (!Check(engine->mediaStop("main"), "mediaStop")) status = 2;
  }
  destroyQORAEngine(&engine);  // engine is null afterwards
  return status;
}
