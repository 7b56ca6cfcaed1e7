// A game server on 127.0.0.1: a query socket that answers the GameSpy status
// query and a game socket that answers getstatus, each on an ephemeral port.
// Replies leave from the socket that received the request, after a scripted
// delay; a script that gives no reply leaves the request unanswered. A long
// "\status\" reply goes in numbered parts, as a real server sends it. The
// game socket gives each source address a real server's allowance (10
// requests at once, then one a second; the rest dropped without a word).
//
//   FakeLoop loop;
//   FakeGameServer server(loop);
//   server.set_status({{"hostname", "Alpha"}});          // hostport added
//   server.set_getstatus("\\sv_hostname\\Alpha", {"0 45 \"Bob\""});
//   ... probe {127.0.0.1, server.query_port()} ...
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/request_allowance.hpp"

namespace tests::fakes {

struct DatagramReply {
  std::string bytes;
  std::chrono::milliseconds delay{0};
  std::vector<std::string> more{};  // further datagrams of the same reply, sent right after `bytes` in order
};

// Given the request's bytes, the reply to send, or nothing for silence.
using DatagramScript = std::function<std::optional<DatagramReply>(std::string_view request)>;

// Counts shared by many fakes (a benchmark's whole set of servers).
struct FakeTraffic {
  std::atomic<std::size_t> requests{0};
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> peak_in_flight{0};
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "\k1\v1\k2\v2" (bytes as given).
std::string backslash_pairs(const Pairs& pairs);
// FF FF FF FF 01 "statusResponse\n" serverinfo "\n" then each player line and "\n".
std::string getstatus_reply(std::string_view serverinfo, const std::vector<std::string>& player_lines);

// The largest part of a "\status\" reply before its "\queryid\Q.P", in bytes.
inline constexpr std::size_t status_part_size = 1350;

// The datagrams of the "\status\" reply of these pairs to query number
// `query`, as a real server sends them: the server's pairs, then the
// players' ("name_N" keys), each section in a part of its own when the two
// do not fit in one; a section too long for one part is cut between two
// pairs before it would pass `status_part_size`; the last part ends in
// "\final\", and each part in "\queryid\Q.P" (P from 1).
std::vector<std::string> status_reply_parts(const Pairs& pairs, std::uint32_t query);

class FakeGameServer {
 public:
  explicit FakeGameServer(FakeLoop& loop, FakeTraffic* traffic = nullptr);
  ~FakeGameServer();
  FakeGameServer(const FakeGameServer&) = delete;
  FakeGameServer& operator=(const FakeGameServer&) = delete;

  std::uint16_t query_port() const { return query_port_; }
  std::uint16_t game_port() const { return game_port_; }

  // Scripts of the two sockets (any request). Until set, the query socket
  // answers exactly "\status\" with a status reply naming the game port,
  // and the game socket answers exactly the getstatus request with an
  // empty serverinfo line.
  void on_query(DatagramScript script);
  void on_game(DatagramScript script);

  // Answers "\status\" with these pairs and "hostport" = the game port
  // (unless the pairs hold "hostport"), after `delay`, in the parts of
  // `status_reply_parts` numbered by the count of status replies (from 1).
  void set_status(const Pairs& pairs, std::chrono::milliseconds delay = {});
  // The parts of the next status reply leave in this order (indexes from
  // 0); a part left out is lost on the way. Each call shapes one more reply;
  // replies past them go whole and in order.
  void shape_next_status(std::vector<std::size_t> order);
  // Answers getstatus with this serverinfo line and these player lines.
  void set_getstatus(std::string_view serverinfo, const std::vector<std::string>& player_lines = {},
                     std::chrono::milliseconds delay = {});
  // Fixed bytes for any request, or silence.
  void reply_query(std::string bytes, std::chrono::milliseconds delay = {});
  void reply_game(std::string bytes, std::chrono::milliseconds delay = {});
  void silence_query();
  void silence_game();
  // The next `count` datagrams to the socket are lost on the way: counted
  // as requests, never seen by the script.
  void drop_next_query(std::size_t count = 1);
  void drop_next_game(std::size_t count = 1);
  // The game socket's allowance per source address (a request past it is
  // counted and dropped); a real server's until set.
  void set_allowance(Allowance allowance);

  std::size_t query_requests() const;
  std::size_t game_requests() const;
  // Requests received whose reply is still waiting for its delay.
  std::size_t in_flight() const;
  std::size_t peak_in_flight() const;

  struct State;  // the sockets and scripts, shared with the loop's coroutines

 private:
  FakeLoop& loop_;
  std::shared_ptr<State> state_;
  std::uint16_t query_port_ = 0;
  std::uint16_t game_port_ = 0;
};

// A UDP port on 127.0.0.1 that nothing listens on (bound, then closed).
std::uint16_t closed_udp_port();

}  // namespace tests::fakes
