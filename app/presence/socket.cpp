/*
 * Lists the candidate socket paths and connects to the first one whose peer runs under this user's
 * id. socket_paths reads the environment only through the lookup it is given, and connect_socket
 * tries the list in order through connect_one. The caller receives a raw descriptor and must close
 * it or hand it on.
 */
#include "app/presence/socket.hpp"
#include "host/unique_fd.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace app::presence {

namespace {

constexpr const char* not_owned_text = "socket not owned by this user";

ConnectFailure system_failure(int error) { return {error, std::strerror(error)}; }

records::Result<int, ConnectFailure> connect_one(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, so at least one zero byte of the cleared address remains to end the
  // path.
  if (path.size() >= sizeof(address.sun_path)) return records::Err{system_failure(ENAMETOOLONG)};
  std::memcpy(address.sun_path, path.data(), path.size());
  // The guard closes the descriptor on every early return; release() at the end passes it to the
  // caller.
  host::UniqueFd socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  const int fd = socket.get();
  if (fd < 0) return records::Err{system_failure(errno)};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
    return records::Err{system_failure(errno)};
  }
  ucred peer{};
  socklen_t length = sizeof(peer);
  // The kernel supplies these credentials, so the peer cannot claim another user id. A refusal
  // carries error 0, which busy() never matches.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer) ||
      peer.uid != ::geteuid()) {
    return records::Err{ConnectFailure{0, not_owned_text}};
  }
  return socket.release();
}

}  // namespace

bool ConnectFailure::busy() const { return error == EAGAIN || error == EWOULDBLOCK; }

Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::vector<std::string> socket_paths(const Environment& environment) {
  std::string base = "/tmp";
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    // A variable that is set but empty is passed over like an unset one.
    if (auto value = environment(name); value && !value->empty()) {
      base = *value;
      break;
    }
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now, so /run/user/1000/ gives /run/user/1000/discord-ipc-0; a
  // lone "/" is kept.
  const std::string folders[] = {base, base + "/app/com.discordapp.Discord", base + "/snap.discord"};
  std::vector<std::string> paths;
  // The digit is the outer loop: number 0 is tried in all three folders before number 1, which
  // makes 30 paths.
  for (char digit = '0'; digit <= '9'; ++digit) {
    for (const std::string& folder : folders) paths.push_back(folder + "/discord-ipc-" + digit);
  }
  return paths;
}

records::Result<int, ConnectFailure> connect_socket(const std::vector<std::string>& paths) {
  // This is what an empty list reports; otherwise each failed attempt replaces it.
  ConnectFailure last = system_failure(ENOENT);
  for (const std::string& path : paths) {
    auto connected = connect_one(path);
    if (connected) return *connected;
    last = std::move(connected).error();
  }
  return records::Err{std::move(last)};
}

}  // namespace app::presence
