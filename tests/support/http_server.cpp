/*
 * Runs a Python HTTP server as a child process and hands out URLs on the port it reports. Both
 * constructors start the child and then block in AwaitPort, which first reads the port from the
 * report pipe and then tries connections until one succeeds. The request log is the child's
 * standard error. The signal methods and the destructor depend on killed_, because the pid means
 * nothing once the child has been reaped.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace qora_test {
namespace {

using Clock = std::chrono::steady_clock;

// One budget for both waits in AwaitPort, not one for each.
constexpr std::chrono::seconds kStartWait(30);

// argv: folder, bytes per second. Reports its port as http.server does and
// logs each request to standard error.
constexpr char kPacedServer[] = R"(
import http.server, os, re, socketserver, sys, time
folder, rate = sys.argv[1], int(sys.argv[2])

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_HEAD(self):
        self.serve(False)

    def do_GET(self):
        self.serve(True)

    def serve(self, body):
        path = os.path.join(folder, os.path.basename(self.path.split('?')[0]))
        try:
            size = os.path.getsize(path)
        except OSError:
            self.send_error(404)
            return
        start, end, ranged = 0, size - 1, False
        m = re.match(r'bytes=(\d*)-(\d*)$', self.headers.get('Range', ''))
        if m and (m.group(1) or m.group(2)):
            ranged = True
            if m.group(1):
                start = int(m.group(1))
                if m.group(2):
                    end = min(int(m.group(2)), size - 1)
            else:
                start = max(0, size - int(m.group(2)))
        if start >= size:
            self.send_response(416)
            self.send_header('Content-Range', 'bytes */%d' % size)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        self.send_response(206 if ranged else 200)
        self.send_header('Accept-Ranges', 'bytes')
        self.send_header('Content-Length', str(end - start + 1))
        if ranged:
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end, size))
        self.end_headers()
        if not body:
            return
        chunk = max(1, rate // 20)
        with open(path, 'rb') as f:
            f.seek(start)
            left, sent, began = end - start + 1, 0, time.monotonic()
            while left > 0:
                data = f.read(min(chunk, left))
                if not data:
                    break
                try:
                    self.wfile.write(data)
                    self.wfile.flush()
                except OSError:
                    return
                sent += len(data)
                left -= len(data)
                delay = began + sent / rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(('127.0.0.1', 0), Handler)
print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)
server.serve_forever()
)";

bool AcceptsConnections(int port) {
  // Close-on-exec keeps the descriptor out of a program started meanwhile by another thread.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(const std::string& folder) {
  // -u: the report line must not wait in Python's output buffer.
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0", "--directory",
      folder});
  AwaitPort();
}

// The script sends chunks of a twentieth of the rate: at 100000 bytes per second, 5000 bytes about
// every 50 ms. Each sleep is worked out from the total sent since the request began, so a late
// write is caught up instead of adding to the delay. A suffix range counts from the end:
// "bytes=-200" of a 1000-byte file sends bytes 800 to 999.
LoopbackHttpServer::LoopbackHttpServer(const std::string& folder, uint64_t bytes_per_second) {
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "python3", "-u", "-c", kPacedServer, folder, std::to_string(bytes_per_second)});
  AwaitPort();
}

// On failure this throws out of the constructor, so ~LoopbackHttpServer does not run; the child is
// stopped here instead.
void LoopbackHttpServer::AwaitPort() {
  const Clock::time_point deadline = Clock::now() + kStartWait;
  // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
  const std::regex report("port ([0-9]+)");
  std::string line;
  std::smatch match;
  while (port_ == 0) {
    // Worked out anew for each line, so lines without a port cannot stretch the wait: one read
    // after 12 s leaves 18 s for the next.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !server_->ReadReportLine(&line, left)) {
      // Stopped before its error output is read, so the message holds everything the child wrote.
      server_->Stop();
      throw std::runtime_error("the HTTP server reported no port (last line \"" + line +
                               "\"):\n" + server_->ErrorOutput());
    }
    if (std::regex_search(line, match, report)) port_ = std::stoi(match[1].str());
  }
  while (!AcceptsConnections(port_)) {
    // Running() ends the wait early when the child has exited, without using up the deadline.
    if (!server_->Running() || Clock::now() >= deadline) {
      server_->Stop();
      throw std::runtime_error("the HTTP server on port " + std::to_string(port_) +
                               " accepts no connection:\n" + server_->ErrorOutput());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LoopbackHttpServer::~LoopbackHttpServer() {
  if (killed_) return;
  // A stopped process does not act on SIGTERM until it is continued; without this, Stop() would
  // wait its full 10 s before SIGKILL. SIGCONT has no effect on a server that is already running.
  Thaw();
  server_->Stop();
}

std::string LoopbackHttpServer::Url(const std::string& file_name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + file_name;
}

std::string LoopbackHttpServer::RequestLog() const { return server_->ErrorOutput(); }

void LoopbackHttpServer::Freeze() {
  if (!killed_) kill(server_->pid(), SIGSTOP);
}

void LoopbackHttpServer::Thaw() {
  if (!killed_) kill(server_->pid(), SIGCONT);
}

// port_ is kept, so Url() still gives the address of the dead server, and RequestLog() still goes
// to the same child object.
void LoopbackHttpServer::Kill() {
  if (killed_) return;
  kill(server_->pid(), SIGKILL);
  server_->Stop();
  // Set only after the reaping; from here on Freeze, Thaw and the destructor send no signal to the
  // old pid.
  killed_ = true;
}

std::string ClosedLoopbackUrl(const std::string& file_name) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) throw std::runtime_error("no socket");
  // The zeroed sin_port asks the kernel to choose a port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // bind does not write the chosen port back, so getsockname fetches it into the same struct, in
  // network byte order.
  const bool bound = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  // Closed before the check, so the descriptor is released on the failure path too.
  close(socket_fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/" + file_name;
}

}  // namespace qora_test
