/*
 * Runs other programs for the tests, either to completion with both output streams collected, or
 * in the background with one descriptor to read reports from. Both ways go through Spawn, which
 * forks, sets up the child's descriptors and signals, and returns a pid only once exec has
 * succeeded; setup failures come back over a status pipe and are thrown. RunProcess then drains
 * two pipes under one deadline and reaps the child. ChildProcess keeps the pid, the read end of
 * the report pipe and an in-memory file of error output; its readers share one buffer, and a pid
 * of -1 means there is no child left to signal or reap.
 */
#include "support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace qora_test {
namespace {

using Clock = std::chrono::steady_clock;

// Our own descriptors stay above the numbers the child is given, so that
// moving them into place never lands a descriptor on itself.
constexpr int kFirstPrivateFd = 10;

// Takes over `fd`: the original is closed and the caller owns only the duplicate, which is
// numbered 10 or higher and closes on exec.
int MoveHigh(int fd) {
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivateFd);
  close(fd);
  return high;
}

// The -1 defaults let error paths close both ends whether or not the pipe was ever made.
struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  }
  return {MoveHigh(fds[0]), MoveHigh(fds[1])};
}

// Resetting to -1 makes a second close do nothing, so it can't hit an unrelated descriptor that
// has since been given the same number.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The program file for argv[0], searched in PATH the way a shell would;
// resolved before fork because the child may only make system calls.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets a trailing empty entry count: for "/bin:" the second pass starts at 5, equal to the
  // size, and yields an empty directory, which is searched as ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Starts argv with stdin from /dev/null and the given descriptors placed at
// the given numbers (every other descriptor closed). The child dies with
// SIGKILL when the thread that started it goes away, so a test process
// killed by its time limit leaves no server behind.
pid_t Spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<int, int>>& placed_fds) {
  if (argv.empty()) throw std::runtime_error("no program given");
  const std::string program = ResolveProgram(argv[0]);
  if (program.empty()) {
    throw std::runtime_error("program not found in PATH: " + argv[0]);
  }
  // Built before the fork because growing a vector allocates. The pointers refer to the strings in
  // `argv`, which outlive the exec.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int highest_placed = 2;
  for (const auto& placed : placed_fds) {
    if (placed.second > highest_placed) highest_placed = placed.second;
  }

  // Tells the parent why exec failed; closes unseen when exec succeeds.
  Pipe status = MakePipe();
  // Taken before the fork so that the child can compare it with its current parent.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    CloseFd(&status.read);
    CloseFd(&status.write);
    throw std::runtime_error(std::string("fork: ") + strerror(error));
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal fires only for a parent that goes away after prctl. If it went away between
    // fork and prctl, the child has already been reparented and has to leave by itself.
    if (getppid() != parent) _exit(127);
    // Whatever the test process blocked or ignored is not the child's concern.
    sigset_t none;
    // A blocked mask and ignored signals survive execve, so without this a child could start out
    // deaf to the SIGTERM that Stop sends.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action;
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
      sigaction(sig, &default_action, nullptr);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) {
      const int error = errno;
      (void)!write(status.write, &error, sizeof error);
      _exit(127);
    }
    // dup2 clears close-on-exec on the copy, so the placed numbers survive exec while their
    // sources do not. RunProcess, for example, places its pipes at 1 and 2.
    for (const auto& placed : placed_fds) {
      if (dup2(placed.first, placed.second) < 0) {
        const int error = errno;
        (void)!write(status.write, &error, sizeof error);
        _exit(127);
      }
    }
    // Closes everything above the placed ones except the status pipe, which
    // exec closes itself.
    for (int fd = highest_placed + 1; fd < kFirstPrivateFd; ++fd) close(fd);
    // With the status pipe at 14 this closes 10 to 13, and the next call closes 15 and up. At 10
    // there is nothing below it to close, and the range 10 to 9 would be invalid.
    if (status.write > kFirstPrivateFd) {
      close_range(kFirstPrivateFd, status.write - 1, 0);
    }
    close_range(status.write + 1, ~0U, 0);
    execve(program.c_str(), args.data(), environ);
    const int error = errno;
    (void)!write(status.write, &error, sizeof error);
    _exit(127);
  }
  // The parent's copy has to go first, or the read below would never see end of file after a
  // successful exec.
  CloseFd(&status.write);
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(status.read, &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  CloseFd(&status.read);
  // Bytes arrive only when setup or exec failed, and they hold the child's errno. End of file
  // gives 0 and means the program is running. The failed child is reaped here because no caller
  // ever learns its pid.
  if (got > 0) {
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot run " + program + ": " + strerror(exec_error));
  }
  return pid;
}

// Waits for the child to exit until `deadline`; true (and *status set) when
// it did.
bool ReapUntil(pid_t pid, Clock::time_point deadline, int* status) {
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A child ended by a signal has no exit code and gives -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

// Doesn't throw when the program can't be started: the reason is put in `err`. The timeout covers
// reading the output and waiting for the exit together.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  Pipe out;
  Pipe err;
  pid_t pid;
  try {
    out = MakePipe();
    err = MakePipe();
    pid = Spawn(argv, {{out.write, 1}, {err.write, 2}});
  } catch (const std::exception& e) {
    for (int* fd : {&out.read, &out.write, &err.read, &err.write}) CloseFd(fd);
    result.err = e.what();
    return result;
  }
  // While the parent held these write ends, the reads below could never reach end of file.
  CloseFd(&out.write);
  CloseFd(&err.write);

  const Clock::time_point deadline = Clock::now() + timeout;
  struct Stream {
    int* fd;
    std::string* text;
  } streams[] = {{&out.read, &result.out}, {&err.read, &result.err}};
  // Both pipes are polled together, since a child blocked on a full stderr pipe would never finish
  // its stdout if they were read one after the other.
  while (out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    // Closed streams are left out, so `fds` may hold one entry, and its index says nothing about
    // which stream it belongs to; the inner loop below matches by descriptor.
    for (const Stream& stream : streams) {
      if (*stream.fd >= 0) fds[count++] = {*stream.fd, POLLIN, 0};
    }
    if (poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (const Stream& stream : streams) {
        if (*stream.fd != fds[i].fd) continue;
        char buffer[4096];
        const ssize_t got = read(*stream.fd, buffer, sizeof buffer);
        if (got > 0) {
          stream.text->append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          CloseFd(stream.fd);
        }
      }
    }
  }
  CloseFd(&out.read);
  CloseFd(&err.read);

  int status = 0;
  if (result.timed_out) {
    kill(pid, SIGKILL);
    // SIGKILL can't be caught, so this wait is short, and it keeps the child from staying a
    // zombie.
    waitpid(pid, &status, 0);
    result.err += "\n[killed after " + std::to_string(timeout.count()) + " ms]";
    return result;
  }
  // Both pipes closed: the child is exiting; a child that handed its pipes
  // to a grandchild still gets the rest of the time.
  if (!ReapUntil(pid, deadline, &status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.timed_out = true;
    return result;
  }
  result.exit_code = ExitCodeOf(status);
  return result;
}

// A `report_fd` below 3 means stdout carries the reports. With 3 to 9, stdout joins stderr in the
// error file.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, int report_fd) {
  if (report_fd < 3) report_fd = 1;
  if (report_fd >= kFirstPrivateFd) {
    throw std::runtime_error("report descriptor must be below 10");
  }
  // An anonymous file: the child can write any amount without blocking on a
  // reader, and nothing is left on disk.
  error_fd_ = memfd_create("child-stderr", MFD_CLOEXEC);
  if (error_fd_ < 0) throw std::runtime_error(std::string("memfd_create: ") + strerror(errno));
  error_fd_ = MoveHigh(error_fd_);
  Pipe report;
  try {
    report = MakePipe();
    std::vector<std::pair<int, int>> placed = {{error_fd_, 2}, {report.write, report_fd}};
    if (report_fd != 1) placed.push_back({error_fd_, 1});
    pid_ = Spawn(argv, placed);
  } catch (...) {
    // The destructor doesn't run for a constructor that throws, so the descriptors are released
    // here.
    CloseFd(&report.read);
    CloseFd(&report.write);
    CloseFd(&error_fd_);
    throw;
  }
  CloseFd(&report.write);
  report_read_fd_ = report.read;
}

ChildProcess::~ChildProcess() {
  Stop();
  CloseFd(&report_read_fd_);
  CloseFd(&error_fd_);
}

// Appends one read's worth to `pending_`. False means that the deadline passed, polling failed or
// the report pipe has ended; after the end, further calls return false at once.
bool ChildProcess::ReadMore(Clock::time_point deadline) {
  while (report_read_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd = {report_read_fd_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t got = read(report_read_fd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<size_t>(got));
      return true;
    }
    if (got == 0 || errno != EINTR) CloseFd(&report_read_fd_);
  }
  return false;
}

// Lines already buffered are returned without waiting, even with a timeout of 0. On false, an
// unfinished line stays in `pending_` for a later call.
bool ChildProcess::ReadReportLine(std::string* line,
                                  std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (!ReadMore(deadline)) return false;
  }
}

// Hands over everything buffered, including what ReadReportLine left behind, and waits only when
// there is nothing.
bool ChildProcess::ReadReportBytes(std::string* bytes, std::chrono::milliseconds timeout) {
  bytes->clear();
  if (pending_.empty() && !ReadMore(Clock::now() + timeout)) return false;
  bytes->swap(pending_);
  return true;
}

// Also reaps a child that has exited. Clearing `pid_` then matters, because the system may reuse
// the number and Stop would signal a stranger.
bool ChildProcess::Running() {
  if (pid_ < 0) return false;
  int status;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

// Gives the child 10 seconds to exit after SIGTERM before killing it. Repeated calls do nothing,
// and the report pipe and error file stay readable until destruction.
void ChildProcess::Stop() {
  if (pid_ < 0) return;
  int status;
  kill(pid_, SIGTERM);
  if (!ReapUntil(pid_, Clock::now() + std::chrono::seconds(10), &status)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

std::string ChildProcess::ErrorOutput() const {
  std::string text;
  if (error_fd_ < 0) return text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the file offset alone. The child's descriptor shares that offset, so a plain
    // read or a seek here would move the place where the child writes next. Each call starts from
    // 0 and returns all the output so far.
    const ssize_t got = pread(error_fd_, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
  return text;
}

}  // namespace qora_test
