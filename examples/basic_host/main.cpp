// A minimal host: creates an engine, turns on file logging, prints the
// library's version and where today's log file is.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "qora_sdk.h"

int main(int argc, char** argv) {
  const char* home = std::getenv("HOME");
  std::string log_dir = argc > 1 ? argv[1]
                                 : std::string(home ? home : ".") + "/.config/qora_basic_host";
  if (log_dir.back() != '/') log_dir += '/';
  // The library creates only the log folder itself, not its parents.
  std::error_code ignored;
  std::filesystem::create_directories(log_dir, ignored);

  qora::IMPEngine* engine = createQORAEngine();

  qora::EngineConfig config{};
  config.app_id = "qora_basic_host";
  config.event_handler = nullptr;
  config.log_folder = "qora_sdk_logs";
  config.config_dir = "";
  config.log_dir = log_dir.c_str();
  config.log_level = 6;
  if (engine->initialize(&config) != qora::kOk) {
    std::fprintf(stderr, "initialize failed\n");
    return 1;
  }

  int32_t build = 0;
  const char* version = engine->getSdkVersion(&build);
  std::printf("qora_sdk %s (build %d)\n", version, build);

  // Synchronous logging from here on: everything logged so far is on disk.
  engine->release(0);

  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  std::printf("log file: %sqora_sdk_logs/qora_sdk_%s.log\n", log_dir.c_str(), date);

  destroyQORAEngine(&engine);
  return engine == nullptr ? 0 : 1;
}
