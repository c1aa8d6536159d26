// A host application outside the project, built against the installed
// package only: the public header and libqora_sdk.so.
//   outside_host [clip still.png]
// With a clip it also saves its frame at 200 ms into still.png, which needs
// libvlc's own modules and finds the installed frame-stamp module.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "qora_sdk.h"

int main(int argc, char** argv) {
  qora::IMPEngine* engine = createQORAEngine();
  if (engine == nullptr) return 1;

  qora::EngineConfig config{};
  config.app_id = "outside_host";
  config.log_folder = "";  // no log files
  config.config_dir = "";
  config.log_dir = "";
  config.log_level = 7;
  if (engine->initialize(&config) != qora::kOk) return 2;

  int32_t build = 0;
  const char* version = engine->getSdkVersion(&build);
  // No player by that name: the neutral answer.
  int32_t state = -1;
  const qora::ErrorCode missing = engine->mediaGetState("nobody", &state);
  const bool fetch = argc == 3;
  // The hidden player is kept and stopped here once the frame is there: on
  // a loaded machine (a sanitizer build) its frame may take longer than the
  // fetch's one second.
  const qora::ErrorCode fetched =
      fetch ? engine->fetchVideoFrames(argv[1], 200, 1, argv[2], nullptr, "fetch", false)
            : qora::kOk;
  std::FILE* still = nullptr;
  for (int wait = 0; fetch && fetched == qora::kOk && still == nullptr && wait < 400; ++wait) {
    still = std::fopen(argv[2], "rb");
    if (still == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (still != nullptr) std::fclose(still);
  if (fetch) engine->mediaStop("fetch");
  destroyQORAEngine(&engine);
  std::printf("outside host: qora_sdk %s build %d, unknown player %d%s\n", version, build,
              static_cast<int>(missing), still != nullptr ? ", frame saved" : "");
  return std::strcmp(version, "1.0.0") == 0 && build == 100 &&
                 missing == qora::kPlayerNotFound && engine == nullptr &&
                 fetched == qora::kOk && (!fetch || still != nullptr)
             ? 0
             : 3;
}
