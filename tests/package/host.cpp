// A host application outside the project, built against the installed
// package only: the public header and libqora_sdk.so.
#include <cstdio>
#include <cstring>

#include "qora_sdk.h"

int main() {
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

  destroyQORAEngine(&engine);
  std::printf("outside host: qora_sdk %s build %d, unknown player %d\n", version, build,
              static_cast<int>(missing));
  return std::strcmp(version, "1.0.0") == 0 && build == 100 &&
                 missing == qora::kPlayerNotFound && engine == nullptr
             ? 0
             : 3;
}
