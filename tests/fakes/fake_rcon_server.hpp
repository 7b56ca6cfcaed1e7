// A game server's RCON side on 127.0.0.1 (one UDP socket on an ephemeral
// port): every request is recorded with the moment it arrived, and a plan
// gives the reply packets, each sent a delay after the one before it. The
// same socket answers the getstatus query when serverinfo is set. Like a
// real server it gives each source address an allowance for all of these
// (10 requests at once, then one a second): a request past it is recorded
// and dropped without a word.
//
//   FakeLoop loop;
//   FakeRconServer server(loop);
//   server.on_request([](std::string_view) { return Packets{{print("hello\n")}}; });
//
// `game(...)` plays a small game server instead: it checks the password,
// lists its players for "status", drops one for "clientkick", answers
// "say" as OpenMoHAA does (the broadcast's line starts with the engine's
// control byte 02), and prints a line for the other commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/request_allowance.hpp"

namespace tests::fakes {

struct Packet {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // after the request, or after the packet before
};
using Packets = std::vector<Packet>;
using RconPlan = std::function<Packets(std::string_view request)>;

// FF FF FF FF "print\n" and the text (its bytes as given).
std::string print(std::string_view text);

struct RconPlayer {
  std::uint16_t slot = 0;
  std::int32_t score = 0;
  std::string ping = "50";
  std::string name;
};

// The console "status" listing of a map and players.
std::string status_listing(std::string_view map, const std::vector<RconPlayer>& players);

struct SeenRequest {
  std::string bytes;
  std::chrono::steady_clock::time_point at;
};

class FakeRconServer {
 public:
  explicit FakeRconServer(FakeLoop& loop);
  ~FakeRconServer();
  FakeRconServer(const FakeRconServer&) = delete;
  FakeRconServer& operator=(const FakeRconServer&) = delete;

  std::uint16_t port() const { return port_; }

  void on_request(RconPlan plan);
  // The getstatus reply's serverinfo line ("\k\v..."); none: getstatus is
  // handed to the plan like any request.
  void set_serverinfo(std::optional<std::string> serverinfo);
  // The allowance per source address; a real server's until set.
  void set_allowance(Allowance allowance);
  // Plays a game server with this password, map and players.
  void game(std::string password, std::string map, std::vector<RconPlayer> players);
  std::vector<RconPlayer> players() const;

  std::vector<SeenRequest> requests() const;
  // Waits (up to `bound`) until at least `count` requests arrived.
  std::vector<SeenRequest> wait_for_requests(std::size_t count,
                                             std::chrono::milliseconds bound = std::chrono::seconds(20)) const;

  struct State;

 private:
  FakeLoop& loop_;
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace tests::fakes
