/*
 * Gives the benchmark modes their measuring tools: clocks, memory and child-process readings,
 * sample output, scratch folders and engine start-up. Environment variables choose where samples
 * and scratch folders go and are read again on each use. StartEngine passes a handler to the
 * engine; when that is a FrameCounter, its callbacks raise counters under a mutex and wake threads
 * blocked in WaitFrames or WaitPlaying. A mode that reuses one counter calls Reset between runs,
 * as the counts are running totals.
 */
#include "bench_util.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "player/vlc_instance.h"

namespace bench {

namespace {

int64_t TimespecNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t TimevalNs(const timeval& value) {
  return static_cast<int64_t>(value.tv_sec) * 1000000000 + value.tv_usec * 1000;
}

std::string ScratchRoot() {
  const char* root = std::getenv("QORA_BENCH_SCRATCH");
  return root != nullptr && *root != '\0' ? root : "/tmp/qora-bench";
}

}  // namespace

// Monotonic, so clock adjustments can't bend a measured span; only differences between two
// readings mean anything.
int64_t WallNs() { return TimespecNs(CLOCK_MONOTONIC); }

int64_t CpuNs() { return TimespecNs(CLOCK_PROCESS_CPUTIME_ID); }

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    // Skips the rest of the line, so the next read gets a field name and not a value.
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void Record(const std::string& figure, const char* side, double value) {
  const char* path = std::getenv("QORA_BENCH_OUT");
  FILE* out = path != nullptr ? std::fopen(path, "a") : stderr;
  if (out == nullptr) return;
  // Six significant digits: 1234567 is written as 1.23457e+06.
  std::fprintf(out, "%s %s %.6g\n", figure.c_str(), side, value);
  if (out != stderr) std::fclose(out);
}

std::string Arg(const std::vector<std::string>& args, size_t index,
                const std::string& fallback) {
  return index < args.size() ? args[index] : fallback;
}

int ArgInt(const std::vector<std::string>& args, size_t index, int fallback) {
  // Text that is present but not a number gives 0, not the fallback.
  return index < args.size() ? std::atoi(args[index].c_str()) : fallback;
}

std::string ScratchDir(const std::string& name) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs apart; a second call with the same name in one process
  // empties the first folder.
  const fs::path dir = fs::path(ScratchRoot()) /
                       (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

int RunProgram(const std::vector<std::string>& argv, int64_t* wall_ns,
               int64_t* cpu_ns) {
  std::vector<char*> pointers;
  for (const std::string& part : argv) pointers.push_back(const_cast<char*>(part.c_str()));
  pointers.push_back(nullptr);
  const int64_t start = WallNs();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execvp(pointers[0], pointers.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports this child's usage alone, where RUSAGE_CHILDREN would add up earlier children
  // too.
  wait4(child, &status, 0, &usage);
  *wall_ns = WallNs() - start;
  *cpu_ns = TimevalNs(usage.ru_utime) + TimevalNs(usage.ru_stime);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

qora::IMPEngine* StartEngine(qora::IMPEngineEventHandler* handler,
                             int32_t level, std::string* log_folder_path) {
  const std::string log_dir = ScratchDir("logs") + "/";
  qora::EngineConfig config{};
  config.app_id = "qora_bench";
  config.event_handler = handler;
  config.log_folder = "bench";
  config.config_dir = "";
  config.log_dir = log_dir.c_str();
  config.log_level = level;
  // The frame-stamp module stays off unless a mode switched it on: a folder
  // beside this program could otherwise switch it on by chance.
  if (qora::FrameStampModuleFolder().empty()) qora::FrameStampModuleFolder() = kNoStampModule;
  qora::IMPEngine* engine = createQORAEngine();
  engine->initialize(&config);
  if (log_folder_path != nullptr) *log_folder_path = log_dir + "bench/";
  return engine;
}

void FrameCounter::onVideoFrame(const char*, const uint8_t*, int32_t, int32_t,
                                int32_t) {
  int64_t none = 0;
  // Succeeds only while the value is 0, so later frames leave the first time alone. It comes
  // before the count, so whoever has waited for a frame finds the time set.
  first_frame_ns_.compare_exchange_strong(none, WallNs());
  {
    // The counter is atomic, but without the lock the increment and notify could fall between a
    // waiter's check and its sleep, and the wake-up would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
  }
  cv_.notify_all();
}

void FrameCounter::onPlayerStateChanged(const char*, int32_t state, int32_t) {
  if (state != qora::kStatePlaying) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++playing_;
  }
  cv_.notify_all();
}

void FrameCounter::onCurRenderFrameIndexChanged(const char*, int32_t, int64_t timestamp) {
  if (timestamp != 0) ++stamped_;
}

void FrameCounter::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_ = 0;
  stamped_ = 0;
  playing_ = 0;
  // Must return to 0, or the exchange in onVideoFrame would keep the previous run's time.
  first_frame_ns_ = 0;
}

bool FrameCounter::WaitFrames(int count, int timeout_ms) {
  return WaitFor(mutex_, cv_, timeout_ms, [&] { return frames_.load() >= count; });
}

bool FrameCounter::WaitPlaying(int count, int timeout_ms) {
  return WaitFor(mutex_, cv_, timeout_ms, [&] { return playing_.load() >= count; });
}

}  // namespace bench
