// A stand-in for the chat app's IPC socket, for the scripts and the tests
// that run it as another user: listens on PATH, answers the handshake with
// READY and an activity request with its nonce, and prints every frame it
// receives as one JSON line {"op":N,"body":<text>}. "listening" goes to
// standard error once the socket is bound. Ends when standard input closes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool read_all(int fd, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, out, size);
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void send_frame(int fd, std::uint32_t op, const std::string& body) {
  std::string bytes(8, '\0');
  const auto length = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>(op >> (8 * i));
    bytes[4 + i] = static_cast<char>(length >> (8 * i));
  }
  bytes += body;
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

// The value of "nonce" in a compact body, or empty.
std::string nonce_of(const std::string& body) {
  const std::string key = "\"nonce\":\"";
  const auto at = body.find(key);
  if (at == std::string::npos) return {};
  const auto end = body.find('"', at + key.size());
  return end == std::string::npos ? std::string() : body.substr(at + key.size(), end - at - key.size());
}

void serve(int client) {
  for (;;) {
    unsigned char head[8];
    if (!read_all(client, head, 8)) return;
    std::uint32_t op = 0, length = 0;
    for (int i = 0; i < 4; ++i) {
      op |= std::uint32_t(head[i]) << (8 * i);
      length |= std::uint32_t(head[4 + i]) << (8 * i);
    }
    if (length > (1u << 20)) return;
    std::string body(length, '\0');
    if (!read_all(client, body.data(), length)) return;
    std::printf("{\"op\":%u,\"body\":%s}\n", op, json_string(body).c_str());
    std::fflush(stdout);
    if (op == 0) send_frame(client, 1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY"})");
    if (op == 1)
      send_frame(client, 1, R"({"cmd":"SET_ACTIVITY","data":{},"evt":null,"nonce":")" + nonce_of(body) + "\"}");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake-discord PATH\n");
    return 2;
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
  ::unlink(argv[1]);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("fake-discord");
    return 1;
  }
  std::fprintf(stderr, "listening\n");
  std::vector<int> clients;
  for (;;) {
    pollfd watched[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) break;
    if (watched[1].revents != 0) {
      char byte;
      if (::read(0, &byte, 1) <= 0) break;
    }
    if (watched[0].revents & POLLIN) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // One client at a time is enough for the checks that use this.
      serve(client);
      ::close(client);
    }
  }
  ::unlink(argv[1]);
  return 0;
}
