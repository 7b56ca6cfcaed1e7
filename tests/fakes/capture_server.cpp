/*
 * Accepts loopback connections on a thread of its own, reads one request from each, logs it and
 * sends a fixed answer or none. The constructor opens the listener on a port picked by the kernel
 * and starts run(), which serves connections one after the other until the destructor writes to
 * the wake pipe. The log and the connection count are shared with the test's thread under mutex_,
 * and arrived_ wakes wait_for() when the log may have grown.
 */
#include "tests/fakes/capture_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fakes {
namespace {

// Reads one request (headers and a Content-Length body), within 5 s.
bool read_request(int fd, std::string& head, std::string& body) {
  std::string data;
  char buffer[4096];
  std::size_t header_end = std::string::npos;
  std::size_t length = 0;
  for (int rounds = 0; rounds < 1000; ++rounds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    if (header_end == std::string::npos) {
      header_end = data.find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      head = data.substr(0, header_end);
      for (const char* name : {"Content-Length:", "content-length:"}) {
        if (auto at = head.find(name); at != std::string::npos)
          length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      }
    }
    // Complete once the blank line and the body are in: a 100-byte head with a length of 20 needs
    // 100 + 4 + 20 = 124 bytes. Without the header the length stays 0, so the blank line ends the
    // request.
    if (data.size() >= header_end + 4 + length) {
      body = data.substr(header_end + 4, length);
      return true;
    }
  }
  return false;
}

}  // namespace

CaptureServer::CaptureServer(int status) : status_(status) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 16);
  // The port was left 0, so the kernel chose one at bind; it has to be read back here.
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe(wake_) != 0) std::abort();
  thread_ = std::thread([this] { run(); });
}

CaptureServer::~CaptureServer() {
  (void)!::write(wake_[1], "x", 1);
  // Join before closing: run() still polls these descriptors, and once it has returned held_ needs
  // no lock.
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string CaptureServer::base_address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void CaptureServer::run() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) serve(fd);
  }
}

void CaptureServer::serve(int fd) {
  std::string head, body;
  const bool ok = read_request(fd, head, body);
  {
    std::lock_guard lock(mutex_);
    // Counted even when the read failed, so connections() can be larger than requests().size().
    ++connections_;
    if (ok) {
      const auto first_space = head.find(' ');
      const auto second_space = head.find(' ', first_space + 1);
      // In "POST /e HTTP/1.1" the spaces are at 4 and 7, which gives the 2 characters "/e".
      requests_.push_back({head.substr(first_space + 1, second_space - first_space - 1), body});
    }
  }
  arrived_.notify_all();
  if (status_ == 0) {
    std::lock_guard lock(mutex_);
    held_.push_back(fd);
    return;
  }
  const std::string reply =
      "HTTP/1.1 " + std::to_string(status_) + " Answer\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot read.";
  (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  ::close(fd);
}

bool CaptureServer::wait_for(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
}

std::vector<CaptureServer::Request> CaptureServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t CaptureServer::connections() {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace fakes
