// A busy server's "\status\" reply comes in parts; the probe reads it whole,
// whatever their order, and makes do when a part is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/discovery/client.hpp"
#include "tests/core/discovery/real_server.hpp"
#include "tests/core/discovery/run_async.hpp"
#include "tests/fakes/fake_game_server.hpp"

namespace core::discovery {
namespace {

using namespace std::chrono_literals;
using tests::real_server_reply;
using tests::run_async;
using tests::fakes::DatagramReply;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;

constexpr records::Ipv4Address loopback{{127, 0, 0, 1}};

QueryOutcome probe(const FakeGameServer& server, std::chrono::milliseconds timeout = query_timeout,
                   std::chrono::milliseconds resend_after = query_resend_after) {
  return run_async(query_server_status({loopback, server.query_port()}, timeout, resend_after));
}

// The captured part that names the game port, naming the fake's instead.
std::string with_game_port(std::string part, std::uint16_t port) {
  const std::string key = "\\hostport\\12203";
  const auto at = part.find(key);
  if (at != std::string::npos) part.replace(at, key.size(), "\\hostport\\" + std::to_string(port));
  return part;
}

// All 20 players as the server published them; player 19's deaths were in
// the reply's last part, so they read only when it came.
void expect_players(const Server& server, bool last_part_came) {
  ASSERT_EQ(server.players.size(), 20u);
  EXPECT_EQ(server.players[0].name, "Alice");
  EXPECT_EQ(server.players[1].name, "^2Bob ^7Two");
  EXPECT_EQ(server.players[2].name, "Jos\u00E9");
  EXPECT_EQ(server.players[19].name, "Filler Player Long Name No. 14");
  for (std::size_t i = 0; i < server.players.size(); ++i) {
    const auto& player = server.players[i];
    SCOPED_TRACE(player.name);
    EXPECT_EQ(player.ping, 999u);
    EXPECT_EQ(player.kills, 0);
    if (i == 19 && !last_part_came) {
      EXPECT_EQ(player.deaths, std::nullopt);
    } else {
      EXPECT_EQ(player.deaths, 0);
    }
  }
  EXPECT_EQ(server.pure, "0");
}

TEST(BusyServer, TheCapturedRepliesPartsInAnyOrderGiveEveryPlayer) {
  FakeLoop loop;
  FakeGameServer server{loop};
  server.reply_game(real_server_reply("getstatus-20-players.bin"));
  auto parts = tests::real_status_parts();
  parts[0] = with_game_port(parts[0], server.game_port());
  std::array<std::size_t, 3> order{0, 1, 2};
  do {
    SCOPED_TRACE(::testing::PrintToString(order));
    server.on_query([&](std::string_view) {
      return std::optional(DatagramReply{parts[order[0]], 0ms, {parts[order[1]], parts[order[2]]}});
    });
    const QueryOutcome outcome = probe(server);
    ASSERT_TRUE(outcome.server) << records::wire_name(outcome.reason->kind) << " " << outcome.reason->detail;
    expect_players(*outcome.server, true);
    EXPECT_EQ(outcome.server->hostname, "Realpeer Test ^1Box");
  } while (std::next_permutation(order.begin(), order.end()));
}

// The fake splits the same reply into the same three parts and loses or
// reorders them as told.
TEST(BusyServer, LostPartsWithinTheBounds) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::size_t>> shapes;  // of the first reply, then of the resend's
    bool answered;
    bool last_part_came;
    std::size_t requests;  // 0: not counted (a loaded machine may resend before a whole reply came)
  };
  const Case cases[] = {
      {"the parts come in reverse", {{2, 1, 0}}, true, true, 0},
      {"the first part is lost, the resend's reply is whole", {{1, 2}}, true, true, 2},
      {"the last part is lost twice: the parts that came name the game port", {{0, 1}, {0, 1}}, true, false, 2},
      {"the first part is lost twice: no game port, no answer", {{1, 2}, {2, 1}}, false, false, 2},
  };
  FakeLoop loop;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server{loop};
    server.set_status(tests::real_status_pairs(false));
    server.reply_game(real_server_reply("getstatus-20-players.bin"));
    for (const auto& shape : c.shapes) server.shape_next_status(shape);
    // A resend well before a time-out that leaves room on a loaded machine.
    const QueryOutcome outcome = probe(server, 2000ms, 300ms);
    if (c.requests != 0) {
      EXPECT_EQ(server.query_requests(), c.requests);
    }
    if (!c.answered) {
      EXPECT_FALSE(outcome.server);
      ASSERT_TRUE(outcome.reason);
      EXPECT_EQ(*outcome.reason, NonResultReason::timeout());
      EXPECT_EQ(outcome.stage, NonResultStage::GameSpyStatus);
      EXPECT_EQ(server.game_requests(), 0u);
      continue;
    }
    ASSERT_TRUE(outcome.server) << records::wire_name(outcome.reason->kind) << " " << outcome.reason->detail;
    EXPECT_EQ(outcome.server->game_port, server.game_port());
    expect_players(*outcome.server, c.last_part_came);
  }
}

}  // namespace
}  // namespace core::discovery
