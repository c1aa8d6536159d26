// A loopback HTTP server for tests that open network locations: Python's
// http.server serving one folder on 127.0.0.1, as a child process
// (support/child_process.h) that lives as long as the object.
#ifndef QORA_TESTS_SUPPORT_HTTP_SERVER_H
#define QORA_TESTS_SUPPORT_HTTP_SERVER_H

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
  // Stops and reaps the server.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/<file_name>".
  std::string Url(const std::string& file_name) const;
  // The server's request log so far (one line per request, such as
  // `127.0.0.1 - - [date] "GET /clip.mp4 HTTP/1.1" 200 -`).
  std::string RequestLog() const;

 private:
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

// "http://127.0.0.1:<port>/<file_name>" with a port nothing listens on: the
// kernel's free port of a socket bound and closed again.
std::string ClosedLoopbackUrl(const std::string& file_name);

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_HTTP_SERVER_H
