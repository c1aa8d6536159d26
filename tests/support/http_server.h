// A loopback HTTP server for tests that open network locations: Python's
// http.server serving one folder on 127.0.0.1, as a child process
// (support/child_process.h) that lives as long as the object.
#ifndef QORA_TESTS_SUPPORT_HTTP_SERVER_H
#define QORA_TESTS_SUPPORT_HTTP_SERVER_H

#include <cstdint>
#include <memory>
#include <string>

namespace qora_test {

class ChildProcess;

class LoopbackHttpServer {
 public:
  // Starts "python3 -u -m http.server --bind 127.0.0.1 0 --directory
  // <folder>". Port 0 lets the kernel pick a free port when the server
  // binds, so two tests never race for one; the server reports the port it
  // got on its standard output. Returns once a connection to that port has
  // been accepted (bounded waits). Throws std::runtime_error, with the
  // server's error output, when it does not come up.
  explicit LoopbackHttpServer(const std::string& folder);
  // A server of the suite's own on 127.0.0.1 instead, serving `folder` at
  // `bytes_per_second` per request, with byte ranges (an MP4 whose index
  // is at the end is read there, then from the start): what a player holds
  // ahead of playback is then what a slow network lets through, and a
  // server killed or frozen leaves it short of data.
  LoopbackHttpServer(const std::string& folder, uint64_t bytes_per_second);
  // Stops and reaps the server (a frozen one is let go first).
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/<file_name>".
  std::string Url(const std::string& file_name) const;
  // The server's request log so far (one line per request, such as
  // `127.0.0.1 - - [date] "GET /clip.mp4 HTTP/1.1" 200 -`).
  std::string RequestLog() const;

  // SIGSTOP: connections stay open and nothing more is sent or accepted.
  void Freeze();
  // SIGCONT after Freeze.
  void Thaw();
  // SIGKILL, and reaped: every connection is closed by the kernel.
  void Kill();

 private:
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
  bool killed_ = false;  // reaped: its pid may be another process's now

  void AwaitPort();
};

// "http://127.0.0.1:<port>/<file_name>" with a port nothing listens on: the
// kernel's free port of a socket bound and closed again.
std::string ClosedLoopbackUrl(const std::string& file_name);

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_HTTP_SERVER_H
