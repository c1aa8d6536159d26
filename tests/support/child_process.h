// Running the outside programs the tests rely on (ffmpeg, ffprobe, Xvfb, a
// loopback HTTP server) as child processes: with no standard input, with
// every wait bounded, and always reaped.
#ifndef QORA_TESTS_SUPPORT_CHILD_PROCESS_H
#define QORA_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qora_test {

struct ProcessResult {
  // The exit status; -1 when the program could not be started, was killed
  // by a signal or ran out of time.
  int exit_code = -1;
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error, or why the program did not start
};

// Runs argv (argv[0] looked up in PATH) to completion and collects both
// output streams. A program still running after `timeout` is killed.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout =
                             std::chrono::seconds(120));

// A long-running child (a server). Its standard input is /dev/null, its
// standard error is kept in an anonymous file for failure messages, and one
// pipe carries what it reports about itself (a display number, a port): the
// pipe is the child's standard output, or the descriptor `report_fd` when
// that is 3 or more (for programs that take "-displayfd 3"). Only the three
// standard descriptors and the report pipe reach the child.
class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::vector<std::string>& argv, int report_fd = 1);
  // Stop().
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the next line of the report pipe (without its '\n'). False when
  // the pipe closes first (the child exited) or `timeout` passes.
  bool ReadReportLine(std::string* line, std::chrono::milliseconds timeout);
  // Replaces `bytes` by what the report pipe has now, up to 64 KiB (for a
  // child that reports a stream of raw data), waiting up to `timeout` for the
  // first byte. False when the pipe closes first or nothing came.
  bool ReadReportBytes(std::string* bytes, std::chrono::milliseconds timeout);

  // Whether the child has not exited yet (reaps it when it has).
  bool Running();
  // SIGTERM, up to 10 s for the child to exit, then SIGKILL; always reaps.
  // Safe to call more than once.
  void Stop();

  pid_t pid() const { return pid_; }
  // Everything the child wrote to its standard error so far.
  std::string ErrorOutput() const;

 private:
  // Reads what the report pipe has into pending_, waiting until `deadline`
  // for it; false when the pipe closed or nothing came.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int report_read_fd_ = -1;
  int error_fd_ = -1;
  std::string pending_;  // report bytes read past the last full line
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_CHILD_PROCESS_H
