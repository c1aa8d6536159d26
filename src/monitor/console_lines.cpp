/*
 * Carries lines from the calling threads to standard output through a fixed ring drained by one
 * detached thread. Write copies a line in under the mutex, or counts a drop when the ring is full;
 * Run copies one line out and prints it with the mutex released. Both ring counters only grow:
 * their difference is the number of waiting lines, and the remainder by kCapacity picks the slot.
 */
#include "monitor/console_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "logging/log.h"

namespace qora {

ConsoleLines& ConsoleLines::Instance() {
  // Never destroyed: the writer thread uses it until the process ends.
  static ConsoleLines* const lines = new ConsoleLines();
  return *lines;
}

ConsoleLines::ConsoleLines() : ring_(new Line[kCapacity]) {
  std::thread([this] { Run(); }).detach();
}

void ConsoleLines::Write(const char* text, size_t length) {
  bool first_drop = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With next_to_write_ at 5 and next_free_ at 1029, slot 5 still holds the oldest waiting line,
    // so the new one is dropped instead of overwriting it.
    if (next_free_ - next_to_write_ == kCapacity) {
      first_drop = dropped_++ == 0;
    } else {
      Line& line = ring_[next_free_ % kCapacity];
      line.length = length < kLineLength ? length : kLineLength;
      std::memcpy(line.text, text, line.length);
      if (length > kLineLength) line.text[kLineLength - 1] = '\n';
      ++next_free_;
    }
  }
  if (first_drop) {
    QORA_LOG_WARNING() << "ConsoleLines: standard output takes no lines, frame index lines "
                          "are dropped until it does";
  }
  queued_.notify_one();
}

void ConsoleLines::Print(const char* format, ...) {
  char line[kLineLength + 1];
  va_list arguments;
  va_start(arguments, format);
  // Returns the untruncated length: for 300 characters the buffer holds 256 and a zero, and
  // Write's cut to kLineLength keeps its read inside the buffer.
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length > 0) Write(line, static_cast<size_t>(length));
}

void ConsoleLines::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Fixed at the call, so lines queued later do not prolong the wait.
  const uint64_t target = next_free_;
  written_.wait(lock, [&] { return next_to_write_ >= target; });
}

void ConsoleLines::Run() {
  Line line;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return next_to_write_ != next_free_ || dropped_ != 0; });
    const uint64_t dropped = dropped_;
    // Reset under the lock, so drops during the write below count towards the next report.
    dropped_ = 0;
    const bool have_line = next_to_write_ != next_free_;
    if (have_line) line = ring_[next_to_write_ % kCapacity];
    lock.unlock();
    // Standard output may block here for as long as nobody reads it; only
    // this thread waits.
    if (dropped != 0) {
      std::printf("%llu frame index lines dropped: standard output took none\n",
                  static_cast<unsigned long long>(dropped));
      QORA_LOG_WARNING() << "ConsoleLines:" << static_cast<quint64>(dropped)
                         << "frame index lines dropped: standard output took none";
    }
    if (have_line) std::fwrite(line.text, 1, line.length, stdout);
    std::fflush(stdout);
    lock.lock();
    // Moved on only after the flush, which is what lets Flush take the counter as proof of
    // writing.
    if (have_line) ++next_to_write_;
    written_.notify_all();
  }
}

}  // namespace qora
