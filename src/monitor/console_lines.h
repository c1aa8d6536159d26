// The frame tracking's lines for standard output, written by a thread of
// their own. A line is queued by libvlc's threads and the host's, which
// must never wait for standard output: a host whose output is a pipe that
// nobody reads would otherwise freeze the video and every stop. When the
// queue is full a line is dropped and counted; the count is written, and
// logged, once standard output takes lines again.
#ifndef QORA_MONITOR_CONSOLE_LINES_H
#define QORA_MONITOR_CONSOLE_LINES_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qora {

class ConsoleLines {
 public:
  // Longer lines are cut, keeping their line break.
  static constexpr size_t kLineLength = 256;
  static constexpr size_t kCapacity = 1024;

  // The process's writer, created on first use and never destroyed: its
  // thread runs until the process ends.
  static ConsoleLines& Instance();

  // Queues a copy of the text; never waits for standard output and
  // allocates nothing. Safe from any thread.
  void Write(const char* text, size_t length);
  // The same for a line formatted with printf's rules, on the stack.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Waits until every line queued before the call has been written (or
  // dropped). For tests reading standard output.
  void Flush();

 private:
  ConsoleLines();
  void Run();

  struct Line {
    size_t length;
    char text[kLineLength];
  };
  std::mutex mutex_;
  std::condition_variable queued_;   // a line or a drop count to write
  std::condition_variable written_;  // next_to_write_ moved on
  // Ring of kCapacity lines: lines next_to_write_ .. next_free_ - 1 wait.
  // REQUIRES: mutex_ held, for the counters and the waiting slots.
  Line* const ring_;
  uint64_t next_to_write_ = 0;
  uint64_t next_free_ = 0;
  uint64_t dropped_ = 0;  // since the last report
};

}  // namespace qora

#endif  // QORA_MONITOR_CONSOLE_LINES_H
