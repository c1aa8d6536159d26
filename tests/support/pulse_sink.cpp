/*
 * Runs a PulseAudio server as a child process for the lifetime of one object. The constructor
 * makes the folder, starts the server, polls for its socket and only then changes PULSE_SERVER, so
 * a failed start leaves the environment as it was. The destructor goes the other way and deletes
 * the folder last, once the server has stopped.
 */
#include "support/pulse_sink.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace qora_test {

PulseNullSink::PulseNullSink() {
  char pattern[] = "/tmp/qora-pulse-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder for PulseAudio");
  folder_ = pattern;
  const std::string socket = folder_ + "/native";
  // Its own folders: no user's session, cookie or configuration is read,
  // and parallel test processes each have a server of their own.
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "env", "HOME=" + folder_, "PULSE_RUNTIME_PATH=" + folder_, "PULSE_STATE_PATH=" + folder_,
      "XDG_CONFIG_HOME=" + folder_, "pulseaudio", "--daemonize=no", "-n",
      "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
      "--log-level=error", "-L", "module-null-sink sink_name=qora_null", "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ignored;
  // The socket file's appearance is the sign of readiness. A child that exits ends the wait at
  // once; one that hangs ends it after 20 seconds.
  while (!std::filesystem::exists(socket, ignored)) {
    if (!server_->Running() || std::chrono::steady_clock::now() > deadline) {
      // Cleaned up by hand, because the destructor does not run for an object whose constructor
      // throws.
      server_->Stop();
      std::filesystem::remove_all(folder_, ignored);
      throw std::runtime_error("PulseAudio did not come up:\n" + server_->ErrorOutput());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const char* previous = getenv("PULSE_SERVER");
  // Keeps unset apart from set but empty, which previous_server_ alone could not tell.
  had_server_ = previous != nullptr;
  if (had_server_) previous_server_ = previous;
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
}

PulseNullSink::~PulseNullSink() {
  server_->Stop();
  if (had_server_) {
    setenv("PULSE_SERVER", previous_server_.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace qora_test
