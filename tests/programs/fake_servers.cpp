// fake-servers: a loopback master listing N loopback game servers, for the
// scripts that drive the program's server commands from outside.
//
//   fake-servers KEY COUNT LIFETIME_SECONDS [PR_DOWNLOADS [INDEX SERVERINFO]...]
//
// Prints "<master port>" on one line and the servers' query ports in order on
// the next once everything listens, then serves
// until standard input closes or the lifetime is over. Server i calls
// itself "Server <i>", plays "dm/mohdm<i mod 7 + 1>" with i mod 9 players
// and answers for Allied Assault; every tenth server stays silent. With
// PR_DOWNLOADS (not empty), the even-numbered servers publish it as their
// "pr_downloads". Each INDEX SERVERINFO pair gives server INDEX that whole
// serverinfo line in its getstatus answer instead, for rotations, map
// checksums and lists ("\\sv_maplist\\dm/a dm/b\\sv_mapChecksum\\7").
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/fake_master.hpp"

namespace {

bool read_number(std::string_view text, int& out, int low, int high) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

// Waits until standard input closes, at most `lifetime`.
void serve(std::chrono::seconds lifetime) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 200) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  int lifetime = 0;
  if (argc < 4 || (argc > 5 && argc % 2 == 0) || !read_number(argv[2], count, 0, 5000) ||
      !read_number(argv[3], lifetime, 1, 3600)) {
    std::fprintf(stderr, "usage: fake-servers KEY COUNT LIFETIME_SECONDS [PR_DOWNLOADS [INDEX SERVERINFO]...]\n");
    return 2;
  }
  const std::string pr_downloads = argc >= 5 ? argv[4] : "";
  std::vector<std::pair<int, std::string>> serverinfo;
  for (int a = 5; a + 1 < argc; a += 2) {
    int index = 0;
    if (!read_number(argv[a], index, 0, count - 1)) {
      std::fprintf(stderr, "fake-servers: there is no server %s\n", argv[a]);
      return 2;
    }
    serverinfo.emplace_back(index, argv[a + 1]);
  }
  tests::fakes::FakeLoop loop;
  std::vector<std::unique_ptr<tests::fakes::FakeGameServer>> servers;
  std::vector<std::pair<std::string, std::uint16_t>> listed;
  for (int i = 0; i < count; ++i) {
    auto server = std::make_unique<tests::fakes::FakeGameServer>(loop);
    if (i % 10 == 9) {
      server->silence_query();
    } else {
      const tests::fakes::Pairs status{{"hostname", "Server " + std::to_string(i)},
                                       {"gamename", "mohaa"},
                                       {"mapname", "dm/mohdm" + std::to_string(i % 7 + 1)},
                                       {"numplayers", std::to_string(i % 9)},
                                       {"maxplayers", "32"}};
      server->set_status(status);
      if (!pr_downloads.empty() && i % 2 == 0)
        server->set_getstatus("\\sv_hostname\\Server " + std::to_string(i) + "\\pr_downloads\\" + pr_downloads);
      for (const auto& [index, line] : serverinfo) {
        if (index == i) server->set_getstatus(line);
      }
    }
    listed.emplace_back("127.0.0.1", server->query_port());
    servers.push_back(std::move(server));
  }
  tests::fakes::FakeMaster master(loop, argv[1]);
  tests::fakes::MasterScript script;
  script.reply = tests::fakes::master_list(listed);
  master.script(script);
  // The query ports on the second line (one write with the first), for a run
  // that lists the servers without the master.
  std::string ports;
  for (const auto& [address, port] : listed) ports += (ports.empty() ? "" : " ") + std::to_string(port);
  std::printf("%u\n%s\n", static_cast<unsigned>(master.port()), ports.c_str());
  std::fflush(stdout);
  serve(std::chrono::seconds(lifetime));
  return 0;
}
