// Clocks, memory readings, result output and small helpers shared by the
// benchmark modes. Every mode runs in a process of its own, started by
// run_bench.py, and appends its samples to the file named by QORA_BENCH_OUT.
#ifndef QORA_BENCH_BENCH_UTIL_H
#define QORA_BENCH_BENCH_UTIL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qora_sdk.h"

namespace bench {

int64_t WallNs();
// CPU time of the whole process (all threads), ns.
int64_t CpuNs();
// Resident set size of this process, KiB.
long RssKb();

// One sample of a figure: "<figure> <side> <value>" appended to the output
// file; side is "ours" or "ref".
void Record(const std::string& figure, const char* side, double value);

// An argument of the mode, or a fallback.
std::string Arg(const std::vector<std::string>& args, size_t index,
                const std::string& fallback);
int ArgInt(const std::vector<std::string>& args, size_t index, int fallback);

// A fresh empty folder under the benchmark's scratch folder.
std::string ScratchDir(const std::string& name);

// Runs a program to its end; wall and CPU (user + system of the child) in ns.
// Returns the exit status (-1 when it could not run).
int RunProgram(const std::vector<std::string>& argv, int64_t* wall_ns,
               int64_t* cpu_ns);

// A module folder that does not exist: the engine's libvlc instance is then
// created without the frame-stamp module.
constexpr const char* kNoStampModule = "/nonexistent/qora-bench/plugins";

// Creates an engine, starts file logging into a fresh folder at `level`
// with `handler`; the typical set-up of a host.
qora::IMPEngine* StartEngine(qora::IMPEngineEventHandler* handler,
                             int32_t level, std::string* log_folder_path);

// Waits until `done` holds or the timeout passes; returns `done()`.
template <typename Done>
bool WaitFor(std::mutex& mutex, std::condition_variable& cv, int timeout_ms,
             Done done) {
  std::unique_lock<std::mutex> lock(mutex);
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// A host handler that counts captured frames and remembers when the first
// one arrived. Frames arrive on libvlc's video thread.
class FrameCounter : public qora::IMPEngineEventHandler {
 public:
  void onVideoFrame(const char* player_uuid, const uint8_t* pixels,
                    int32_t width, int32_t height, int32_t format) override;
  void onPlayerStateChanged(const char* player_uuid, int32_t state,
                            int32_t extra) override;
  // Counts frame changes read from displayed-frame timestamps.
  void onCurRenderFrameIndexChanged(const char* player_uuid, int32_t frame_index,
                                    int64_t timestamp) override;
  void Reset();
  // Waits for at least `count` frames in total.
  bool WaitFrames(int count, int timeout_ms);
  // Waits for at least `count` Playing states in total.
  bool WaitPlaying(int count, int timeout_ms);
  int Frames() const { return frames_.load(); }
  int StampedFrames() const { return stamped_.load(); }
  int64_t FirstFrameNs() const { return first_frame_ns_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> frames_{0};
  std::atomic<int> playing_{0};
  std::atomic<int> stamped_{0};
  std::atomic<int64_t> first_frame_ns_{0};
};

}  // namespace bench

#endif  // QORA_BENCH_BENCH_UTIL_H
