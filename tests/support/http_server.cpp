#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

constexpr std::chrono::seconds kStartWait(30);

bool AcceptsConnections(int port) {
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
  const Clock::time_point deadline = Clock::now() + kStartWait;
  // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
  const std::regex report("port ([0-9]+)");
  std::string line;
  std::smatch match;
  while (port_ == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !server_->ReadReportLine(&line, left)) {
      server_->Stop();
      throw std::runtime_error("the HTTP server reported no port (last line \"" + line +
                               "\"):\n" + server_->ErrorOutput());
    }
    if (std::regex_search(line, match, report)) port_ = std::stoi(match[1].str());
  }
  while (!AcceptsConnections(port_)) {
    if (!server_->Running() || Clock::now() >= deadline) {
      server_->Stop();
      throw std::runtime_error("the HTTP server on port " + std::to_string(port_) +
                               " accepts no connection:\n" + server_->ErrorOutput());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LoopbackHttpServer::~LoopbackHttpServer() { server_->Stop(); }

std::string LoopbackHttpServer::Url(const std::string& file_name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + file_name;
}

std::string LoopbackHttpServer::RequestLog() const { return server_->ErrorOutput(); }

std::string ClosedLoopbackUrl(const std::string& file_name) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(socket_fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/" + file_name;
}

}  // namespace qora_test
