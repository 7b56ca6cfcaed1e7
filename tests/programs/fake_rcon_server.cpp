// fake-rcon-server: one loopback game server with RCON, for the scripts and
// end-to-end runs that administer a server from outside.
//
//   fake-rcon-server PASSWORD LIFETIME_SECONDS
//
// Prints "<port>" on one line once it listens, then serves until standard
// input closes or the lifetime is over. It is "Fake ^2Admin Server" on
// "dm/mohdm6", an OpenMoHAA server with three players (one with a hostile
// name), and takes the given RCON password.
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "tests/fakes/fake_rcon_server.hpp"

int main(int argc, char** argv) {
  int lifetime = 0;
  const std::string_view seconds = argc == 3 ? argv[2] : "";
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), lifetime);
  if (argc != 3 || error != std::errc{} || end != seconds.data() + seconds.size() || lifetime < 1) {
    std::fprintf(stderr, "usage: fake-rcon-server PASSWORD LIFETIME_SECONDS\n");
    return 2;
  }
  tests::fakes::FakeLoop loop;
  tests::fakes::FakeRconServer server(loop);
  server.set_serverinfo(
      "\\sv_hostname\\Fake ^2Admin Server\\version\\OpenMoHAA 0.81\\g_gametype\\1\\"
      "g_gametypestring\\Free-For-All\\sv_maxclients\\16\\mapname\\dm/mohdm6\\"
      "sv_maplist\\dm/mohdm6 dm/mohdm1 obj/obj_team2");
  server.game(argv[1], "dm/mohdm6",
              {{0, 12, "48", "Alice"}, {1, 3, "80", "Bob"}, {2, 0, "CNCT", "<img src=x onerror=alert(1)>"}});
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 200) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
  }
  return 0;
}
