#include "core/discovery/client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "tests/core/discovery/run_async.hpp"
#include "tests/fakes/fake_game_server.hpp"

namespace core::discovery {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using tests::run_async;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;
using tests::fakes::Pairs;

constexpr records::Ipv4Address loopback{{127, 0, 0, 1}};
constexpr auto short_timeout = 300ms;

QueryOutcome probe(std::uint16_t query_port, std::chrono::nanoseconds timeout = short_timeout) {
  return run_async(query_server_status({loopback, query_port}, timeout));
}

class ProbeTest : public ::testing::Test {
 protected:
  FakeLoop loop;
  FakeGameServer server{loop};
};

TEST_F(ProbeTest, AnsweringServerBecomesARecord) {
  server.set_status(
      {{"hostname", "Status"}, {"gamename", "mohaa"}, {"numplayers", "1"}, {"player_0", "Bob"}, {"frags_0", "4"}});
  server.set_getstatus("\\sv_hostname\\Alpha \xE9\\mapname\\dm/mohdm1", {"0 45 \"Bob\""}, 5ms);

  const QueryOutcome outcome = probe(server.query_port(), query_timeout);
  ASSERT_TRUE(outcome.server) << records::wire_name(outcome.reason->kind) << " " << outcome.reason->detail;
  EXPECT_FALSE(outcome.reason);
  EXPECT_TRUE(outcome.gamespy_reachable);
  const Server& s = *outcome.server;
  EXPECT_EQ(s.endpoint, (ServerEndpoint{loopback, server.query_port()}));
  EXPECT_EQ(s.game_port, server.game_port());
  EXPECT_EQ(s.hostname, "Alpha \u00E9");
  EXPECT_EQ(s.game_name, "mohaa");
  EXPECT_EQ(s.current_map, "dm/mohdm1");
  ASSERT_EQ(s.players.size(), 1u);
  EXPECT_EQ(s.players[0], (records::ServerPlayer{"Bob", 45, 4, std::nullopt}));
  EXPECT_GE(s.status_round_trip, 5u);
  EXPECT_EQ(server.query_requests(), 1u);
  EXPECT_EQ(server.game_requests(), 1u);
}

TEST_F(ProbeTest, SilentQuerySocketTimesOutAtTheFirstStage) {
  server.silence_query();
  const QueryOutcome outcome = probe(server.query_port());
  EXPECT_FALSE(outcome.server);
  ASSERT_TRUE(outcome.reason);
  EXPECT_EQ(*outcome.reason, NonResultReason::timeout());
  EXPECT_EQ(outcome.stage, NonResultStage::GameSpyStatus);
  EXPECT_FALSE(outcome.gamespy_reachable);
  EXPECT_EQ(server.game_requests(), 0u);
}

TEST_F(ProbeTest, SilentGameSocketTimesOutAtGetStatus) {
  server.silence_game();
  const QueryOutcome outcome = probe(server.query_port());
  ASSERT_TRUE(outcome.reason);
  EXPECT_EQ(*outcome.reason, NonResultReason::timeout());
  EXPECT_EQ(outcome.stage, NonResultStage::GetStatus);
  EXPECT_TRUE(outcome.gamespy_reachable);
}

// A lost request, or a reply slower than the resend wait, is not a server
// that is down: the request goes once more, and a reply to either counts.
TEST(Probe, ALostRequestIsSentOnceMoreAndTheServerAnswers) {
  struct Case {
    const char* name;
    std::function<void(FakeGameServer&)> script;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds resend_after;
    std::size_t query_requests;
    std::size_t game_requests;
  };
  const Case cases[] = {
      {"the first status request is lost", [](FakeGameServer& s) { s.drop_next_query(); }, query_timeout,
       query_resend_after, 2, 1},
      {"the first getstatus request is lost", [](FakeGameServer& s) { s.drop_next_game(); }, 3000ms, 200ms, 1, 2},
      {"the status reply comes after the resend", [](FakeGameServer& s) { s.set_status({}, 600ms); }, 3000ms, 200ms, 2,
       1},
  };
  FakeLoop loop;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server{loop};
    server.set_getstatus("\\sv_hostname\\Alpha");
    c.script(server);
    const QueryOutcome outcome =
        run_async(query_server_status({loopback, server.query_port()}, c.timeout, c.resend_after));
    ASSERT_TRUE(outcome.server) << records::wire_name(outcome.reason->kind);
    EXPECT_EQ(outcome.server->hostname, "Alpha");
    EXPECT_EQ(server.query_requests(), c.query_requests);
    EXPECT_EQ(server.game_requests(), c.game_requests);
  }
}

// A reply slower than the resend wait answers the first request: its round
// trip counts from that request, not from the resend.
TEST_F(ProbeTest, ASlowReplyCountsFromTheRequestItAnswers) {
  server.set_getstatus("\\sv_hostname\\Slow", {}, 1300ms);
  // A time-out with room to spare on a loaded machine; the resend goes at
  // the program's own 1 s, before the reply.
  const QueryOutcome outcome =
      run_async(query_server_status({loopback, server.query_port()}, 4000ms, query_resend_after));
  ASSERT_TRUE(outcome.server) << records::wire_name(outcome.reason->kind);
  EXPECT_EQ(outcome.server->hostname, "Slow");
  EXPECT_GE(outcome.server->status_round_trip, 1300u);
}

// A server that never answers is asked twice, and its probe still ends at
// the query's time-out.
TEST_F(ProbeTest, ASilentServerIsAskedTwiceWithinTheTimeOut) {
  server.silence_query();
  const QueryOutcome outcome = probe(server.query_port(), query_timeout);
  ASSERT_TRUE(outcome.reason);
  EXPECT_EQ(*outcome.reason, NonResultReason::timeout());
  EXPECT_EQ(outcome.stage, NonResultStage::GameSpyStatus);
  EXPECT_EQ(server.query_requests(), 2u);
}

TEST(Probe, ClosedPortIsANetworkFailure) {
  const QueryOutcome outcome = probe(tests::fakes::closed_udp_port());
  ASSERT_TRUE(outcome.reason);
  EXPECT_EQ(outcome.reason->kind, records::NonResultReasonKind::Network);
  // The platform's own text ("Connection refused").
  EXPECT_EQ(outcome.reason->detail, std::make_error_code(std::errc::connection_refused).message());
  EXPECT_EQ(outcome.stage, NonResultStage::GameSpyStatus);
  EXPECT_FALSE(outcome.gamespy_reachable);
}

TEST_F(ProbeTest, StagesOfBadReplies) {
  struct Case {
    std::string status;     // raw "\status\" reply
    std::string getstatus;  // raw getstatus reply
    NonResultStage stage;
    NonResultReason reason;
    bool gamespy_reachable;
  };
  const std::string port = std::to_string(server.game_port());
  const std::string good_getstatus = tests::fakes::getstatus_reply("", {});
  const Case cases[] = {
      {"", good_getstatus, NonResultStage::HostPort, NonResultReason::missing_host_port(), true},
      {"\\hostport\\", good_getstatus, NonResultStage::HostPort, NonResultReason::missing_host_port(), true},
      {"\\hostport\\0", good_getstatus, NonResultStage::HostPort, NonResultReason::malformed("invalid hostport 0"),
       true},
      {"\\hostport\\" + port + "\\gamename", good_getstatus, NonResultStage::GameSpyStatus,
       NonResultReason::malformed("backslash field gamename has no value"), false},
      {"\\hostport\\" + port, "\xFF\xFF\xFF\xFF\x02statusResponse\n\n"s, NonResultStage::GetStatus,
       NonResultReason::malformed("reply does not use the MOHAA five-byte server header"), true},
      {"\\hostport\\" + port, "\xFF\xFF\xFF\xFF\x01print\nno\n"s, NonResultStage::GetStatus,
       NonResultReason::malformed("expected statusResponse but received print"), true},
      {"\\hostport\\" + port, "\xFF\xFF\xFF\xFF\x01statusResponse"s, NonResultStage::GetStatus,
       NonResultReason::malformed("MOHAA reply has no serverinfo line"), true},
  };
  for (const auto& c : cases) {
    server.reply_query(c.status);
    server.reply_game(c.getstatus);
    const QueryOutcome outcome = probe(server.query_port());
    EXPECT_FALSE(outcome.server) << c.status;
    ASSERT_TRUE(outcome.reason) << c.status;
    EXPECT_EQ(*outcome.reason, c.reason) << c.status;
    EXPECT_EQ(outcome.stage, c.stage) << c.status;
    EXPECT_EQ(outcome.gamespy_reachable, c.gamespy_reachable) << c.status;
  }
}

TEST_F(ProbeTest, GetStatusGivesTheServerinfoMap) {
  server.set_getstatus("\\sv_hostname\\Alpha\\version\\1.11");
  auto info = run_async(get_status(asio::ip::make_address_v4("127.0.0.1"), server.game_port(), short_timeout));
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (ReplyMap{{"sv_hostname", "Alpha"}, {"version", "1.11"}}));

  server.silence_game();
  auto silent = run_async(get_status(asio::ip::make_address_v4("127.0.0.1"), server.game_port(), short_timeout));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, DiscoveryError::Kind::Timeout);
}

TEST_F(ProbeTest, ExchangeSendsTheRequestAsOneDatagram) {
  std::string seen;
  server.on_query([&](std::string_view request) {
    seen = request;
    return std::optional(tests::fakes::DatagramReply{"pong\0!"s});
  });
  auto reply = run_async(
      exchange_datagram(asio::ip::make_address_v4("127.0.0.1"), server.query_port(), "ping\0?"s, short_timeout));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, "pong\0!"s);
  EXPECT_EQ(seen, "ping\0?"s);
}

// The probe's second exchange reuses the first one's sockets: a datagram the
// query port sends after its reply, late or stray, never passes for the
// getstatus reply, nor does a late status reply when the game port is the
// query port itself. Each stray datagram is a getstatus reply naming
// another server, so the hostname tells which datagram was taken.
TEST(Probe, ADatagramOfTheStatusExchangeIsNeverTheGetStatusReply) {
  using tests::fakes::DatagramReply;
  struct Case {
    const char* name;
    bool game_port_is_query_port;
    // The reply to the n-th "\status\" request (from 0), given the part
    // that names the game port and the stray datagram.
    std::function<DatagramReply(std::size_t n, const std::string& status, const std::string& stray)> reply;
  };
  const Case cases[] = {
      {"a stray datagram right after the whole status reply", false,
       [](std::size_t, const std::string& status, const std::string& stray) {
         return DatagramReply{status, 0ms, {stray}};
       }},
      {"the first request's reply and a stray one after the resend's reply", false,
       [](std::size_t n, const std::string& status, const std::string& stray) {
         return n == 0 ? DatagramReply{status, 400ms, {stray}} : DatagramReply{status};
       }},
      {"the same, the game port being the query port", true,
       [](std::size_t n, const std::string& status, const std::string& stray) {
         return n == 0 ? DatagramReply{status, 400ms, {stray}} : DatagramReply{status};
       }},
      {"a stray datagram right after the whole reply, the game port being the query port", true,
       [](std::size_t, const std::string& status, const std::string& stray) {
         return DatagramReply{status, 0ms, {stray}};
       }},
  };
  FakeLoop loop;
  const std::string stray = tests::fakes::getstatus_reply("\\sv_hostname\\Stale", {});
  const std::string getstatus_reply = tests::fakes::getstatus_reply("\\sv_hostname\\Alpha", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server{loop};
    const std::uint16_t game_port = c.game_port_is_query_port ? server.query_port() : server.game_port();
    const std::string status =
        tests::fakes::status_reply_parts({{"hostname", "Q"}, {"hostport", std::to_string(game_port)}}, 1).at(0);
    std::size_t status_requests = 0;
    server.on_query([&](std::string_view request) -> std::optional<DatagramReply> {
      if (request == gamespy_status_request()) return c.reply(status_requests++, status, stray);
      if (request == getstatus_request()) return DatagramReply{getstatus_reply, 600ms};
      return std::nullopt;
    });
    server.set_getstatus("\\sv_hostname\\Alpha", {}, 600ms);
    // The resend goes at 200 ms; the bound leaves room on a loaded machine.
    const QueryOutcome outcome = run_async(query_server_status({loopback, server.query_port()}, 3000ms, 200ms));
    ASSERT_TRUE(outcome.server) << records::wire_name(outcome.reason->kind) << " " << outcome.reason->detail;
    EXPECT_EQ(outcome.server->hostname, "Alpha");
    EXPECT_EQ(outcome.server->game_port, game_port);
    EXPECT_GE(outcome.server->status_round_trip, 600u);
  }
}

// Probes that hand their sockets on (a sweep's) never take a late reply to
// an earlier probe for their own: the same server probed twice in a row,
// its first probe's first "\status\" reply coming late, in the middle of
// the second probe, names another game than the replies that follow.
TEST(Probe, ALateReplyToAnEarlierProbeOnTheSameSocketsIsNeverTaken) {
  using tests::fakes::DatagramReply;
  FakeLoop loop;
  FakeGameServer server{loop};
  server.set_getstatus("\\sv_hostname\\Alpha");
  std::size_t status_requests = 0;
  server.on_query([&](std::string_view request) -> std::optional<DatagramReply> {
    if (request != gamespy_status_request()) return std::nullopt;
    const std::size_t n = status_requests++;
    const Pairs pairs{{"gamename", n == 0 ? "stale" : "mohaa"}, {"hostport", std::to_string(server.game_port())}};
    const std::string part = tests::fakes::status_reply_parts(pairs, static_cast<std::uint32_t>(n + 1)).at(0);
    // The first probe: its first request answered at 600 ms, its resend at
    // once. The second: both its requests answered 800 ms after they came.
    if (n == 0) return DatagramReply{part, 600ms};
    if (n == 1) return DatagramReply{part};
    return DatagramReply{part, 800ms};
  });
  auto twice = [&]() -> asio::awaitable<std::pair<QueryOutcome, QueryOutcome>> {
    const auto store = make_socket_store();
    const ServerEndpoint endpoint{loopback, server.query_port()};
    QueryOutcome first = co_await query_server_status(endpoint, 3000ms, 200ms, store);
    QueryOutcome second = co_await query_server_status(endpoint, 3000ms, 200ms, store);
    co_return std::pair{std::move(first), std::move(second)};
  };
  const auto [first, second] = run_async(twice());
  for (const QueryOutcome* outcome : {&first, &second}) {
    ASSERT_TRUE(outcome->server) << records::wire_name(outcome->reason->kind) << " " << outcome->reason->detail;
    EXPECT_EQ(outcome->server->game_name, "mohaa");
    EXPECT_EQ(outcome->server->hostname, "Alpha");
  }
  EXPECT_EQ(status_requests, 4u);
}

}  // namespace
}  // namespace core::discovery
