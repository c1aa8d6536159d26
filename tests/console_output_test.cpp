// A host whose standard output is a pipe that nobody reads: the frame
// tracking's console lines must never hold up playback, seeks, a stop or
// any engine call. The process's own standard output is pointed at a full
// pipe for the time of the check; nothing may print to it meanwhile (a
// failing assertion would, so results are checked once it is restored).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "monitor/console_lines.h"
#include "player/vlc_media_player.h"
#include "qora_sdk.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "vlc_modules/frame_stamp.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

// Standard output replaced by a pipe already full, until Release.
class BlockedStdout {
 public:
  BlockedStdout() {
    if (pipe(fds_) != 0) std::abort();
    // Filled with whole lines, so that what is read back stays line-based.
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    while (write(fds_[1], "#\n", 2) == 2) {
    }
    fcntl(fds_[1], F_SETFL, 0);
    std::fflush(stdout);
    saved_ = dup(1);
    dup2(fds_[1], 1);
  }
  // Reads the pipe until every console line queued so far is written, then
  // points standard output back; returns what came after the filling.
  std::string Release() {
    std::atomic<bool> flushed{false};
    std::string read_back;
    std::thread reader([&] {
      fcntl(fds_[0], F_SETFL, O_NONBLOCK);
      char buffer[4096];
      for (;;) {
        // Read after the flag: whatever was written before it is read too.
        const bool done = flushed.load();
        const ssize_t got = read(fds_[0], buffer, sizeof buffer);
        if (got > 0) {
          read_back.append(buffer, static_cast<size_t>(got));
        } else if (done) {
          return;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    });
    ConsoleLines::Instance().Flush();
    flushed.store(true);
    reader.join();
    dup2(saved_, 1);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
    std::string lines;
    std::istringstream in(read_back);
    for (std::string line; std::getline(in, line);)
      if (line != "#") lines += line + "\n";
    return lines;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// Ends the process with a message when the check hangs, instead of waiting
// for the test's time limit: a hang is the fault looked for.
class Watchdog {
 public:
  explicit Watchdog(const char* what) : thread_([this, what] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done_.load()) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "hung with standard output blocked: %s\n", what);
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }) {}
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(BlockedStandardOutput, PlaybackSeeksAndStopGoOn) {
  qora_test::EnableFrameStampFilter();
  RecordingHandler handler;
  const std::string clip = qora_test::BarsMp4(3);
  bool opened = false, told = false, sought = false, stopped = false;
  ErrorCode stop = kOk;
  std::string output;
  {
    BlockedStdout blocked;
    {
      Watchdog watchdog("playback, seek and stop");
      IMPEngine* engine = createQORAEngine();
      EngineConfig config{"qora_test", &handler, "", "", "", 3, 0};
      engine->initialize(&config);
      OpenParam param{};
      param.fetch_frames = true;  // memory output: headless, paced in real time
      param.fetched_frames_count = 0;
      opened = engine->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay, &param) == kOk;
      told = opened && handler.WaitForCount(HandlerCall::kFrameIndexChanged, 20);
      if (told) {
        const size_t before = handler.Count(HandlerCall::kPositionChanged);
        engine->mediaSetPosition("p", 500);
        sought = handler.WaitForCount(HandlerCall::kPositionChanged, before + 1);
      }
      stop = engine->mediaStop("p");
      stopped = handler.WaitForState(kStateStopped);
      destroyQORAEngine(&engine);
    }
    output = blocked.Release();
  }
  ASSERT_TRUE(opened);
  EXPECT_TRUE(told) << "the host was not told the frames on screen";
  EXPECT_TRUE(sought);
  EXPECT_EQ(kOk, stop);
  EXPECT_TRUE(stopped);
  // The lines were kept for standard output, not lost.
  EXPECT_GE(Count(output, "player uuid: p, new frame index["), 20u);
}

// Far more decisions than the queue holds: each returns at once, the lines
// that did not fit are dropped, and once standard output takes lines again
// their number is written and logged.
TEST(BlockedStandardOutput, LinesBeyondTheQueueAreDroppedAndCounted) {
  constexpr int kDecisions = 3 * int(ConsoleLines::kCapacity);
  RecordingHandler handler;
  auto player = std::make_shared<VlcMediaPlayer>("p", 0, &handler, false);
  qora_test::LogCapture log;
  std::string output;
  {
    BlockedStdout blocked;
    {
      Watchdog watchdog("frame index decisions");
      for (int frame = 1; frame <= kDecisions; ++frame) player->NotifyRenderFrameIndex(frame);
    }
    output = blocked.Release();
  }
  EXPECT_EQ(size_t(kDecisions), handler.Count(HandlerCall::kFrameIndexChanged));
  // Each run of drops is logged once when it starts and counted once the
  // writer gets to it; a writer that takes a line between two runs (a busy
  // machine) makes two of them.
  int warnings = 0;
  for (const auto& message : log.Messages())
    warnings += message.text.find("standard output takes no lines") != std::string::npos;
  const std::string report = " frame index lines dropped: standard output took none";
  size_t dropped = 0, reports = 0;
  for (size_t at = output.find(report); at != std::string::npos; at = output.find(report, at + 1)) {
    const size_t line_start = output.rfind('\n', at) == std::string::npos ? 0 : output.rfind('\n', at) + 1;
    dropped += std::stoul(output.substr(line_start, at - line_start));
    ++reports;
  }
  ASSERT_GE(reports, 1u) << output.substr(0, 200);
  EXPECT_EQ(reports, size_t(warnings));
  const size_t written = Count(output, ", new frame index[");
  EXPECT_GE(written, ConsoleLines::kCapacity);
  EXPECT_EQ(size_t(kDecisions), written + dropped);
}

}  // namespace
