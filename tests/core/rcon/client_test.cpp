// The RCON client against a loopback fake, with its times scaled down.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>

#include "core/rcon/client.hpp"
#include "tests/core/discovery/run_async.hpp"
#include "tests/fakes/fake_rcon_server.hpp"

namespace {

using namespace std::chrono_literals;
using core::rcon::RconClient;
using core::rcon::RconError;
using core::rcon::Secret;
using tests::fakes::FakeRconServer;
using tests::fakes::Packet;
using tests::fakes::Packets;
using tests::fakes::print;
namespace command = core::rcon::command;

// Drives RconClient against a scripted UDP server on loopback and checks the bytes sent, the text
// or failure returned, the spacing of requests and the wiping of request buffers. A test sets the
// server's replies with on_request, runs execute to its end, then reads what the server recorded.
// The fixture owns the loop, the server and the witness, and its client() ties a new client to
// them. The times here depend on each other: resend_after (150 ms) must stay below short_wait (400
// ms), or a silent read would end before its second request went out.
core::rcon::Timing fast() {
  core::rcon::Timing t;
  t.pacing = 60ms;
  t.quiet = 150ms;
  t.cap_after = 700ms;
  t.short_wait = 400ms;
  t.long_wait = 800ms;
  t.resend_after = 150ms;
  return t;
}

// Port 0 asks the system for a free port, which the closed-port test uses to find one.
asio::ip::udp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

// Notes, for each buffer the client reports as wiped, whether it held only zeros at that moment.
// It must outlive the clients using its hook, because the hook keeps a plain pointer to it.
struct Witness {
  // Guards all_zero. The tests take it too before they read the results.
  std::mutex mutex;
  std::vector<bool> all_zero;
  std::function<void(std::string_view)> hook() {
    return [this](std::string_view storage) {
      std::lock_guard lock(mutex);
      // An empty view is recorded as false, since all_of over nothing is true and a hook called
      // without any storage would otherwise count as a proper wipe.
      all_zero.push_back(!storage.empty() &&
                         std::all_of(storage.begin(), storage.end(), [](char c) { return c == 0; }));
    };
  }
};

class RconClientTest : public ::testing::Test {
 protected:
  // Each call makes a client with its own turn order and pacing, so a test about turns has to
  // share one client between its callers. The password's length of six is built into the offset 17
  // used by other tests.
  std::shared_ptr<RconClient> client(std::uint16_t port, core::rcon::Timing timing = fast()) {
    RconClient::Options options;
    options.timing = timing;
    options.wiped = witness.hook();
    return std::make_shared<RconClient>(Secret(std::string("s3cret")), loopback(port), options);
  }

  void SetUp() override {
    // The times are scaled down, so the server's allowance is lifted; the
    // admin tests meet a real one.
    server.set_allowance(tests::fakes::unlimited_allowance);
  }

  // The loop has to be declared before the server, which is constructed from it. Members are
  // destroyed in reverse order, so the loop also outlives the server.
  tests::fakes::FakeLoop loop;
  FakeRconServer server{loop};
  Witness witness;
};

TEST_F(RconClientTest, EachCommandSendsItsLinesAsOneDatagramEach) {
  server.on_request([](std::string_view) { return Packets{{print("ok\n")}}; });
  // The length 17 is four FF bytes, the 02 byte, "rcon " with its space (5), the six-character
  // password and one more space. A password of another length would change it here and in the
  // substr(17) of the turn-taking test.
  const std::string head = std::string("\xFF\xFF\xFF\xFF\x02rcon s3cret ", 17);
  struct Case {
    core::rcon::RconCommand command;
    std::vector<std::string> lines;
  };
  // Ban is the one row with two lines: the address is banned first and the client kicked second.
  // Tell lists its text before the slot number, but the line sent has the number first.
  const std::vector<Case> cases = {
      {command::Status{}, {"status"}},
      {command::Kick{7}, {"clientkick 7"}},
      {command::Ban{3}, {"banaddr 3", "clientkick 3"}},
      {command::Tell{"hello all", 0}, {"tell 0 hello all"}},
      {command::Say{"hi"}, {"say hi"}},
      {command::Cvar{"sv_maxclients"}, {"sv_maxclients"}},
      {command::Rotation{{"dm/mohdm1", "obj/obj_team2"}}, {"set sv_maplist \"dm/mohdm1 obj/obj_team2\""}},
      {command::Raw{"set g_gametype 3"}, {"set g_gametype 3"}},
  };
  auto rcon = client(server.port());
  // The server's record grows over the whole test, so this is a running total, not a count for one
  // case.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    auto answer = tests::run_async(rcon->execute(c.command));
    ASSERT_TRUE(answer) << answer.error().text();
    // The replies to a two-line command are joined in order into one answer.
    EXPECT_EQ(*answer, std::string(c.lines.size() == 2 ? "ok\nok\n" : "ok\n"));
    expected += c.lines.size();
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), expected);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // Picks the lines of the current case from the end of the record. After status, kick and ban
      // the total is 4, so the ban's two lines are at 2 and 3.
      EXPECT_EQ(seen[expected - c.lines.size() + i].bytes, head + c.lines[i]);
    }
  }
  // "status": FF FF FF FF 02, "rcon ", the password, a space and "status",
  // nothing after it.
  EXPECT_EQ(server.requests()[0].bytes.size(), 17u + 6u);
  std::lock_guard lock(witness.mutex);
  // One wipe is reported for each datagram sent, which makes nine for these eight commands.
  EXPECT_EQ(witness.all_zero.size(), expected);
  EXPECT_TRUE(std::all_of(witness.all_zero.begin(), witness.all_zero.end(), [](bool z) { return z; }));
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(RconClientTest, ReplyPlans) {
  // A row sets either text or failure. The loop branches on text and reads failure without a check
  // when text is absent, so a row with neither would be an error in the table.
  struct Case {
    const char* name;
    Packets packets;
    std::optional<std::string> text;         // the answer, or
    std::optional<RconError::Kind> failure;  // the failure
    std::optional<core::rcon::ReplyError> refused = {};
  };
  // The largest datagram over IPv4 carries 65,507 bytes, header included.
  const std::size_t room = 65507 - 10;
  const std::string big(room, 'a');
  // The limit applies to the converted text, not to the bytes received. For the exact case 65,497
  // + 37 letters + 2 bytes for the converted E9 make 65,536. One more letter makes 65,537 and
  // fails, although only 65,536 bytes of text came over the wire. Other rows show that junk is
  // skipped without ending the reply, and that an empty console datagram is an answer, unlike
  // silence.
  const std::vector<Case> cases = {
      {"silence", {}, {}, RconError::Kind::NoAnswer},
      {"junk only", {{"hello"}, {"\xFF\xFF\xFF\xFFstatusResponse\n"}, {"\xFF\xFF\xFF"}}, {}, RconError::Kind::NoAnswer},
      {"01 byte", {{"\xFF\xFF\xFF\xFF\x01print\nfine\n"}}, "fine\n", {}},
      {"empty console datagram", {{print("")}}, "", {}},
      {"junk between", {{print("a")}, {"xx"}, {print("b")}}, "ab", {}},
      {"split", {{print("part one, ")}, {print("part two"), 20ms}}, "part one, part two", {}},
      {"latin-1", {{print("caf\xE9")}}, "caf\xC3\xA9", {}},
      {"exactly the limit",
       {{print(big)}, {print(repeat('b', 65536 - room - 2) + "\xE9")}},
       big + repeat('b', 65536 - room - 2) + "\xC3\xA9",
       {}},
      {"one byte over", {{print(big)}, {print(repeat('b', 65536 - room - 1) + "\xE9")}}, {}, RconError::Kind::TooLong},
      {"bad password",
       {{print(" Bad rconpassword. \nmore")}},
       {},
       RconError::Kind::Reply,
       core::rcon::ReplyError::BadPassword},
      {"no password set",
       {{print("No rconpassword set on the server.\r\n")}},
       {},
       RconError::Kind::Reply,
       core::rcon::ReplyError::NoPasswordSet},
      {"no full stop", {{print("Bad rconpassword\n")}}, "Bad rconpassword\n", {}},
      {"refusal on a later line", {{print("hello\nBad rconpassword.\n")}}, "hello\nBad rconpassword.\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on_request([packets = c.packets](std::string_view) { return packets; });
    auto answer = tests::run_async(client(server.port())->execute(command::Status{}));
    if (c.text) {
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_EQ(*answer, *c.text);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, *c.failure);
      // Checked only for refusals; for the other failures the reply field is left unexamined.
      if (c.refused) {
        EXPECT_EQ(answer.error().reply, *c.refused);
      }
    }
  }
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((RconError{RconError::Kind::TooLong, {}, {}}.text()), "the server's reply was longer than 65536 bytes");
  EXPECT_EQ((RconError{RconError::Kind::Reply, {}, core::rcon::ReplyError::BadPassword}.text()),
            "the server did not accept this RCON password");
}

TEST_F(RconClientTest, PacketsThatKeepComingAreCutAtTheCap) {
  Packets drip;
  // Each packet follows the one before by 50 ms, well inside the quiet time of 150 ms, so silence
  // never ends this reply. All 60 would take 59 * 50 = 2950 ms, far past the 700 ms cap.
  for (int i = 0; i < 60; ++i) drip.push_back({print("x"), i == 0 ? 0ms : 50ms});
  server.on_request([drip](std::string_view) { return drip; });
  auto answer = tests::run_async(client(server.port())->execute(command::Status{}));
  ASSERT_TRUE(answer) << answer.error().text();
  // The bounds are loose on purpose of timing: how many packets fit under the cap depends on the
  // machine, but some must arrive and not all of them can.
  EXPECT_GT(answer->size(), 0u);
  EXPECT_LT(answer->size(), 60u);
}

TEST_F(RconClientTest, AClosedPortIsANetworkFailure) {
  std::uint16_t closed = 0;
  {
    // The scope closes the socket again, which frees a port number the system has just handed out
    // and leaves nobody listening on it.
    asio::io_context context;
    asio::ip::udp::socket socket(context, loopback(0));
    closed = socket.local_endpoint().port();
  }
  auto answer = tests::run_async(client(closed)->execute(command::Status{}));
  ASSERT_FALSE(answer);
  // A refused port is reported as Network and not as NoAnswer. The system's own wording stays in
  // io, while text() gives the general sentence.
  EXPECT_EQ(answer.error().kind, RconError::Kind::Network);
  EXPECT_EQ(answer.error().io.message(), "Connection refused");
  EXPECT_EQ(answer.error().text(), "network request failed");
}

TEST_F(RconClientTest, CallersTakeTurnsInArrivalOrderAndArePaced) {
  server.on_request([](std::string_view) { return Packets{{print("ok\n")}}; });
  // One client for all three commands, because the turns and the pacing belong to the client.
  auto rcon = client(server.port());
  asio::io_context context;
  // Spawned in this order: the ban's first line goes out at once, the status
  // and the kick wait in turn, and the ban's second line queues behind them.
  auto ban = asio::co_spawn(context, rcon->execute(command::Ban{3}), asio::use_future);
  auto status = asio::co_spawn(context, rcon->execute(command::Status{}), asio::use_future);
  auto kick = asio::co_spawn(context, rcon->execute(command::Kick{5}), asio::use_future);
  // Returns once all three coroutines are done, so the get() calls below do not block. Calling
  // get() before this would wait forever, as nothing else runs the context.
  context.run();
  ASSERT_TRUE(ban.get());
  ASSERT_TRUE(status.get());
  ASSERT_TRUE(kick.get());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  std::vector<std::string> order;
  // Cuts off the 17-byte head, leaving the console line.
  for (const auto& r : seen) order.push_back(r.bytes.substr(17));
  EXPECT_EQ(order, (std::vector<std::string>{"banaddr 3", "status", "clientkick 5", "clientkick 3"}));
  // An exchange ends a quiet time after its reply; the next starts a pacing
  // time after that.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // With the scaled times the gap is at least 60 + 150 = 210 ms. It is only a lower bound, so a
    // slow machine cannot break it.
    EXPECT_GE(seen[i].at - seen[i - 1].at, fast().pacing + fast().quiet);
  }
}

TEST_F(RconClientTest, AFailedFirstLineSendsNoSecond) {
  server.on_request([](std::string_view) { return Packets{}; });
  auto answer = tests::run_async(client(server.port())->execute(command::Ban{3}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, RconError::Kind::NoAnswer);
  // A single request shows two things: the kick was not sent after the failed ban, and the ban
  // itself was not repeated.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RconClientTest, OnlyReadsAreSentAgainWhenTheServerIsSilent) {
  server.on_request([](std::string_view) { return Packets{}; });
  struct Case {
    core::rcon::RconCommand command;
    std::size_t sent;
  };
  // Raw commands are judged by their text. "STATUS" counts as a read whatever its case, but
  // "status; kick all" does not, because repeating it would repeat the kick as well.
  const std::vector<Case> cases = {
      {command::Status{}, 2},
      {command::Cvar{"sv_maxclients"}, 2},
      {command::Raw{"serverinfo"}, 2},
      {command::Raw{"STATUS"}, 2},
      {command::Kick{7}, 1},
      {command::Ban{3}, 1},  // its first line fails: the second is never sent
      {command::Tell{"hi", 0}, 1},
      {command::Say{"hi"}, 1},
      {command::Map{"dm/mohdm1"}, 1},
      {command::Restart{}, 1},
      {command::Rotation{{"dm/mohdm1"}}, 1},
      {command::Raw{"set g_gametype 3"}, 1},
      {command::Raw{"status; kick all"}, 1},
  };
  // Counts requests over all cases, 4 * 2 + 9 = 17 by the end. An unwanted extra datagram that
  // arrives late would still upset the total of a following case.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(core::rcon::lines(c.command).front());
    auto answer = tests::run_async(client(server.port())->execute(c.command));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, RconError::Kind::NoAnswer);
    EXPECT_EQ(answer.error().resent, c.sent == 2);
    seen += c.sent;
    // The resend goes out shortly before the client gives up: on a loaded
    // machine the fake may take it in only after the answer is back.
    const auto requests = server.wait_for_requests(seen);
    ASSERT_EQ(requests.size(), seen);
    if (c.sent == 2) {
      // The second request must be the same datagram byte for byte, not merely the same command.
      EXPECT_EQ(requests[seen - 1].bytes, requests[seen - 2].bytes);
    }
  }
  std::lock_guard lock(witness.mutex);
  EXPECT_TRUE(std::all_of(witness.all_zero.begin(), witness.all_zero.end(), [](bool z) { return z; }));
}

TEST_F(RconClientTest, TheResentReadIsAnsweredOnceWhicheverRequestTheServerTook) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::chrono::milliseconds>> replies;  // per request: its delay, or dropped
  };
  // Times run from the first request, with the resend at about 150 ms. In "first late" the second
  // reply comes at about 150 ms and wins. The first reply, at 250 ms, lands while the client is
  // still waiting out the quiet time, so merged replies would show up. In "both late" the second
  // reply is due at 150 + 120 = 270 ms, so the first one wins by 20 ms.
  const std::vector<Case> cases = {
      {"first dropped", {std::nullopt, 0ms}},
      // Both taken: the late reply to the first and the reply to the second
      // arrive on different sockets, and only one is read.
      {"first late", {250ms, 0ms}},
      {"both late", {250ms, 120ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared because the handler is stored with the server and keeps its own copy of the captures,
    // while the test reads the same counter afterwards.
    auto count = std::make_shared<std::size_t>(0);
    server.on_request([count, replies = c.replies](std::string_view) {
      const std::size_t n = (*count)++;
      // A request beyond the table gets silence, just like a dropped one.
      if (n >= replies.size() || !replies[n]) return Packets{};
      return Packets{{print("map: dm/mohdm6\n"), *replies[n]}, {print("--- rows\n"), 10ms}};
    });
    core::rcon::Timing roomy = fast();
    // Raised from 400 ms so that the late replies do not run into the overall wait on a slow
    // machine.
    roomy.short_wait = 2s;
    auto answer = tests::run_async(client(server.port(), roomy)->execute(command::Status{}));
    ASSERT_TRUE(answer) << answer.error().text();
    // Exactly one listing is expected; reading both replies would repeat the map line.
    EXPECT_EQ(*answer, "map: dm/mohdm6\n--- rows\n");
    EXPECT_EQ(*count, 2u);
  }
}

TEST_F(RconClientTest, AnAbandonedExchangeWipesItsRequestAndFreesTheClient) {
  // The handler sees the whole datagram with its head, so it recognises the first command by its
  // ending.
  server.on_request([](std::string_view request) {
    // The first request is never answered; later ones are.
    if (request.ends_with("say first")) return Packets{};
    return Packets{{print("ok\n")}};
  });
  core::rcon::Timing slow = fast();
  // With a wait this long, only the cancellation can end the first exchange within the test.
  slow.short_wait = 30s;
  auto rcon = client(server.port(), slow);
  asio::io_context context;
  asio::cancellation_signal signal;
  auto first = asio::co_spawn(context, rcon->execute(command::Say{"first"}),
                              asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  auto second = asio::co_spawn(context, rcon->execute(command::Say{"second"}), asio::use_future);
  // By 300 ms the first request is out and waiting for its reply, while the second command is
  // still queued behind it.
  asio::steady_timer give_up(context, 300ms);
  give_up.async_wait([&](std::error_code) { signal.emit(asio::cancellation_type::terminal); });
  context.run();
  // A cancelled execute still completes with a failed result instead of throwing from get().
  EXPECT_FALSE(first.get());
  auto answer = second.get();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer, "ok\n");
  std::lock_guard lock(witness.mutex);
  // One wipe belongs to the abandoned request and one to the answered request, so cancelling must
  // not skip the wipe.
  ASSERT_EQ(witness.all_zero.size(), 2u);
  EXPECT_TRUE(witness.all_zero[0] && witness.all_zero[1]);
}

}  // namespace
