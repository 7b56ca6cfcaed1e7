/*
 * Serves scripted HTTP answers on a loopback port from one thread. run() accepts a connection,
 * serve() reads its head, logs the request, asks the script for a reply and sends it, and run()
 * then closes the socket, so a held connection keeps the next client waiting. Each poll also
 * watches the wake pipe, which is how the destructor ends the waits early. The request log is
 * shared between threads under mutex_; the script runs on the serving thread, outside that lock.
 */
#include "tests/fakes/content_fake.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace fakes {
namespace {

// The longest wait for a request's head, and for a stalled client to leave.
constexpr int read_bound_ms = 30000;

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
// left into a failed send; without it SIGPIPE would by default end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string status_line(int status) { return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n"; }

}  // namespace

// Names match without regard to case and the first match wins; an absent header and an empty one
// both give "".
std::string ContentFake::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i)
      same =
          same && std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return {};
}

ContentFake::ContentFake(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

ContentFake::~ContentFake() {
  // The byte is never read, so the pipe stays readable and every later poll sees it, in serve() as
  // well as in run().
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

std::string ContentFake::base_address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ContentFake::Request> ContentFake::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ContentFake::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

void ContentFake::serve(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, read_bound_ms) <= 0 || fds[1].revents != 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  for (std::size_t at = line_end + 2; at < head.size();) {
    const auto end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string field = head.substr(at, end - at);
    const auto colon = field.find(':');
    if (colon != std::string::npos) {
      std::string value = field.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(field.substr(0, colon), value);
    }
    at = end + 2;
  }
  {
    // Logged before the reply is made, so a client that has its answer finds its request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const Reply reply = script_(request);
  std::string out = status_line(reply.status);
  for (const auto& [key, value] : reply.headers) out += key + ": " + value + "\r\n";
  if (!reply.chunks.empty()) {
    out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!send_all(fd, out)) return;
    for (const auto& chunk : reply.chunks) {
      if (reply.pace.count() > 0) {
        pollfd wake{wake_[0], POLLIN, 0};
        // Waiting on the wake pipe instead of sleeping lets the destructor cut the pause short; 0
        // means the pause ran out.
        if (::poll(&wake, 1, static_cast<int>(reply.pace.count())) != 0) return;
      }
      char size[32];
      // The size is in hex, 26 bytes being "1a". An empty chunk would read as the end of the body.
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      if (!send_all(fd, std::string(size) + chunk + "\r\n")) return;
    }
    // Without the closing zero chunk the client goes on waiting for more.
    if (reply.stall) goto hold;
    send_all(fd, "0\r\n\r\n");
    return;
  }
  if (reply.stall) {
    // No Content-Length is sent, so the client cannot tell that the body is complete while the
    // connection stays open.
    out += "Connection: close\r\n\r\n" + reply.body;
    if (!send_all(fd, out)) return;
    goto hold;
  }
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
  send_all(fd, out);
  return;
hold:
  // Until the client lets go (or the fake stops).
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, read_bound_ms) <= 0 || fds[1].revents != 0) return;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace fakes
