// Watched-server readings against the fake game servers, and what the
// running-game query answers.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "app/alerts/watch.hpp"
#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"

namespace app::alerts {
namespace {

using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;
using namespace std::chrono_literals;

// Runs one reading to its end on a private io_context. The outer optional records that the
// coroutine finished, the inner one whether it gave a reading, so a hang fails the test instead of
// passing as "no reading".
std::optional<WatchReading> read(std::string address, std::uint16_t query_port, records::TargetGame game) {
  asio::io_context io;
  std::optional<std::optional<WatchReading>> out;
  // The exception is dropped: a coroutine that throws hands over an empty reading, which looks the
  // same as a refusal here.
  asio::co_spawn(io, read_watched_server(address, query_port, game, 2500ms),
                 [&](std::exception_ptr, std::optional<WatchReading> r) { out = std::move(r); });
  // run_for returns as soon as no work is left, so the 20 seconds are spent in full only when
  // something hangs; the reading itself is given 2500 ms.
  io.run_for(20s);
  EXPECT_TRUE(out.has_value());
  return out ? *out : std::nullopt;
}

std::string at(const FakeGameServer& server) { return "127.0.0.1:" + std::to_string(server.game_port()); }

TEST(WatchReadings, AReadingCopiesTheServersFigures) {
  FakeLoop loop;
  FakeGameServer server(loop);
  server.set_status({{"hostname", "Omaha"}, {"gamename", "mohaa"}, {"numplayers", "3"}, {"mapname", "obj/obj_team2"}});
  server.set_getstatus("\\sv_hostname\\Omaha\\mapname\\obj/obj_team2\\g_gametypestring\\Objective");
  auto reading = read(at(server), server.query_port(), records::TargetGame::AlliedAssault);
  ASSERT_TRUE(reading);
  const std::string json = watch_reading_to_json(reading);
  EXPECT_NE(json.find(R"("bots":null)"), std::string::npos) << json;
  // rfind with position 0 can match only at the start, so this pins "clients" as the first key.
  EXPECT_EQ(json.rfind(R"({"clients":)", 0), 0u) << json;
  EXPECT_NE(json.find(R"("round_trip":)"), std::string::npos);
  EXPECT_EQ(server.query_requests(), 1u);
  EXPECT_EQ(watch_reading_to_json(std::nullopt), "null");
}

TEST(WatchReadings, NoReadingForAnotherGameAMovedPortOrASilentGamePort) {
  FakeLoop loop;
  FakeGameServer spearhead(loop);
  spearhead.set_status({{"hostname", "S"}, {"gamename", "mohaas"}});
  EXPECT_FALSE(read(at(spearhead), spearhead.query_port(), records::TargetGame::AlliedAssault));
  EXPECT_TRUE(read(at(spearhead), spearhead.query_port(), records::TargetGame::Spearhead));

  FakeGameServer nameless(loop);  // no game name: accepted
  EXPECT_TRUE(read(at(nameless), nameless.query_port(), records::TargetGame::Breakthrough));

  FakeGameServer moved(loop);  // the watch holds an old game port
  // One below the real port, for example 28000 gives 27999. A real port of 1 gives 2 instead,
  // since 0 is no usable port.
  const std::string old = "127.0.0.1:" + std::to_string(moved.game_port() == 1 ? 2 : moved.game_port() - 1);
  EXPECT_FALSE(read(old, moved.query_port(), records::TargetGame::AlliedAssault));

  FakeGameServer silent(loop);
  silent.silence_game();
  EXPECT_FALSE(read(at(silent), silent.query_port(), records::TargetGame::AlliedAssault));
  EXPECT_EQ(silent.game_requests(), 1u);  // asked once, never again
}

TEST(WatchReadings, AddressesOfAnyOtherFormAndQueryPortZeroSendNothing) {
  FakeLoop loop;
  FakeGameServer server(loop);
  const std::string port = std::to_string(server.game_port());
  // The query port is valid for all five, so the form of the address alone must stop the reading.
  for (const std::string& address :
       {"localhost:" + port, "127.0.0.01:" + port, " 127.0.0.1:" + port, std::string("127.0.0.1"), "[::1]:" + port}) {
    EXPECT_FALSE(read(address, server.query_port(), records::TargetGame::AlliedAssault)) << address;
  }
  EXPECT_FALSE(read(at(server), 0, records::TargetGame::AlliedAssault));
  // Counted once after all six tries: a single datagram sent to the query port by one of them
  // would show here.
  EXPECT_EQ(server.query_requests(), 0u);
}

}  // namespace
}  // namespace app::alerts
