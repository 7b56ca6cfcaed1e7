/*
 * Checks how one server's fresh answer is merged into the shared ServerListState. The first tests
 * call merge_checked_server with hand-built outcomes; the CheckServer tests run the whole
 * check_server coroutine, one of them against a fake server on the loopback address. Rows are
 * matched by address and game port, while queries go to a separate query port. A merge takes
 * effect only if its ticket still has the list's generation and game, so the order in which sweeps
 * begin, tickets are taken and merges run decides each result.
 */
#include "app/servers/check_server.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "records/json/json.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::servers {
namespace {

using namespace std::chrono_literals;
using records::TargetGame;
using servers_tests::LogCapture;

constexpr std::string_view stale_message = "the server list was replaced while the check ran; it was left as it is";

// The query port is fixed at 12300, so two servers with the same last octet are the same row
// exactly when their game ports agree.
records::Server server_at(std::uint8_t last_octet, std::uint16_t game_port, std::string hostname,
                          std::optional<std::string> game_name = std::nullopt) {
  records::Server server;
  server.endpoint = {{{10, 0, 0, last_octet}}, 12300};
  server.game_port = game_port;
  server.hostname = std::move(hostname);
  server.game_name = std::move(game_name);
  return server;
}

// The endpoint is copied out before the server is moved into the outcome; the other order would
// read a moved-from object.
core::discovery::QueryOutcome answered(records::Server server) {
  core::discovery::QueryOutcome outcome;
  outcome.endpoint = server.endpoint;
  outcome.server = std::move(server);
  return outcome;
}

// The server stays unset, which is what marks a failed query. The stage and reason reappear as
// "game_spy_status" and "timeout" in the JSON expected below.
core::discovery::QueryOutcome silent() {
  core::discovery::QueryOutcome outcome;
  outcome.reason = records::NonResultReason::timeout();
  outcome.stage = records::NonResultStage::GameSpyStatus;
  return outcome;
}

// Gives the names in row order, so comparisons also prove where a merged row was placed.
std::vector<std::string> hostnames(ServerListState& state) {
  std::vector<std::string> names;
  auto locked = lock_server_list(state);
  for (const auto& row : locked->list().rows) names.push_back(row.hostname);
  return names;
}

// The list after a sweep of Allied Assault with rows A (10.0.0.1:12203) and
// B (10.0.0.2:12203); the ticket a check takes at its start.
struct Listed {
  ServerListState state;
  SweepTicket ticket;
  Listed() {
    auto begun = begin_sweep(state, TargetGame::AlliedAssault);
    // The last argument makes this the sweep's final commit, which replaces the list instead of
    // adding to it.
    EXPECT_TRUE(commit_sweep_rows(state, *begun, {server_at(1, 12203, "A"), server_at(2, 12203, "B")}, true));
    ticket = *begun;
  }
};

// Uses the game port 12203, not the query port 12300, because that is what identifies row A.
const RowKey key_a{{{10, 0, 0, 1}}, 12203};

TEST(MergeCheckedServer, CasesByWhatTheServerSaid) {
  const core::mapindex::MapIndex index;
  struct Case {
    const char* name;
    core::discovery::QueryOutcome outcome;
    std::vector<std::string> rows;
    // Left empty where the row is present; the JSON is then not compared and the row's address is
    // checked instead.
    std::string result;
  } cases[] = {
      {"no answer removes the row",
       silent(),
       {"B"},
       R"({"row":null,"non_result":{"stage":"game_spy_status","reason":"timeout","detail":null,"count":1},)"
       R"("other_game":null})"},
      {"another game removes the row",
       answered(server_at(1, 12203, "A", "MOHAAB")),
       {"B"},
       R"({"row":null,"non_result":null,"other_game":"breakthrough"})"},
      {"an unknown game counts as the session's", answered(server_at(1, 12203, "A2", "quake")), {"B", "A2"}, ""},
      {"an answer replaces the row at the end", answered(server_at(1, 12203, "A2")), {"B", "A2"}, ""},
      {"a moved game port keeps the old row", answered(server_at(1, 12204, "A moved")), {"A", "B", "A moved"}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listed listed;
    // A background sweep that runs while the check does.
    auto background = begin_background_sweep(listed.state, TargetGame::AlliedAssault);
    // A background sweep of the same game keeps the rows and the generation, so the ticket in
    // `listed` is still current for the merge below.
    ASSERT_TRUE(background);
    auto result = merge_checked_server(listed.state, listed.ticket, index, key_a, c.outcome);
    ASSERT_TRUE(result);
    EXPECT_EQ(hostnames(listed.state), c.rows);
    if (!c.result.empty()) {
      EXPECT_EQ(*records::json::write_compact(*result), c.result);
    }
    // True only where the answer became the last row. With "MOHAAB" the server is named "A" but
    // the last row is "B", so the block is skipped.
    if (c.outcome.server && c.rows.back() == c.outcome.server->hostname) {
      ASSERT_TRUE(result->row);
      EXPECT_EQ(result->row->address,
                records::address_with_port(c.outcome.server->endpoint.address, c.outcome.server->game_port));
      // Both keys are protected: the background sweep's older reading does
      // not bring either back.
      EXPECT_TRUE(commit_sweep_rows(listed.state, *background,
                                    {server_at(1, 12203, "old A"), server_at(1, c.outcome.server->game_port, "old")},
                                    false));
      EXPECT_EQ(hostnames(listed.state), c.rows);
    }
  }
}

TEST(MergeCheckedServer, AStaleTicketChangesNothingAndSaysSo) {
  const core::mapindex::MapIndex index;
  const auto stale = [](ServerListState& state) {
    // A foreground sweep began after the check took its ticket.
    SweepTicket ticket;
    {
      // The inner block ends the lock before begin_sweep is called on the same state.
      auto locked = lock_server_list(state);
      ticket = {locked->list().generation, TargetGame::AlliedAssault};
    }
    // Starting the sweep empties the list and raises its generation by one, which leaves the
    // ticket one behind.
    EXPECT_TRUE(begin_sweep(state, TargetGame::AlliedAssault));
    return ticket;
  };
  for (const auto& outcome : {silent(), answered(server_at(1, 12203, "A2"))}) {
    Listed listed;
    const SweepTicket ticket = stale(listed.state);
    // Created after the sweep has begun, so the lines read below come from the merge.
    LogCapture log;
    auto result = merge_checked_server(listed.state, ticket, index, key_a, outcome);
    ASSERT_TRUE(result);
    // Empty because the new sweep cleared the rows and the stale merge added none, even when the
    // server answered.
    EXPECT_TRUE(hostnames(listed.state).empty());
    EXPECT_EQ(result->row.has_value(), outcome.server.has_value());  // what the server said is still told
    EXPECT_NE(log.lines().find(std::string("INFO quillmar_app::servers: ") + std::string(stale_message)),
              std::string::npos);
  }

  // A check for another game than the list's is stale from the start; one
  // before any sweep is current and makes the list the session's game's.
  Listed other;
  // The generation matches and only the game differs, which is enough to make the ticket stale:
  // "A" is not replaced by "A2".
  const SweepTicket spearhead{other.ticket.generation, TargetGame::Spearhead};
  ASSERT_TRUE(merge_checked_server(other.state, spearhead, index, key_a, answered(server_at(1, 12203, "A2"))));
  EXPECT_EQ(hostnames(other.state), (std::vector<std::string>{"A", "B"}));
  ServerListState fresh;
  ASSERT_TRUE(
      merge_checked_server(fresh, {0, TargetGame::Spearhead}, index, key_a, answered(server_at(1, 12203, "A"))));
  EXPECT_EQ(hostnames(fresh), (std::vector<std::string>{"A"}));
  EXPECT_EQ(lock_server_list(fresh)->list().game, TargetGame::Spearhead);
}

// Holds a game folder and an empty list for each test, and runs the coroutine to its end on behalf
// of the test.
class CheckServer : public ::testing::Test {
 protected:
  CheckServer() { session_tests::write_allied_assault_folder(game); }

  records::Result<records::CheckResult, std::string> check(std::string address, std::uint16_t query_port) {
    // The call works on the fixture's own list, so a test can look for the merged row in `state`
    // afterwards.
    CheckCall call{
        .session = {game.path().string(), records::EngineChoice::Original, TargetGame::AlliedAssault},
        .address = std::move(address),
        .query_port = query_port,
        .state = state,
        .context = {profile, reborn},
        .timeout = 500ms,
    };
    asio::thread_pool pool(1);
    auto future = asio::co_spawn(pool, check_server(std::move(call)), asio::use_future);
    // The bound is far above the 500 ms query timeout, so only a check that hangs should reach it.
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    auto result = future.get();
    // Joining before the return means no pool thread is still running when the fixture's members
    // are destroyed.
    pool.join();
    return result;
  }

  fakes::TempFolder game;
  const host::HostProfile profile = host::windows_profile(std::nullopt);
  const core::platform::reborn::RebornPackages reborn = session_tests::reborn_packages();
  ServerListState state;
};

TEST_F(CheckServer, QueriesTheQueryPortAndMergesTheAnswer) {
  tests::fakes::FakeLoop loop;
  tests::fakes::FakeGameServer server{loop};
  // The gamename has to fit the Allied Assault session; another known game's name would remove the
  // row instead of adding it.
  server.set_status({{"hostname", "Checked"}, {"gamename", "mohaa"}, {"mapname", "dm/mohdm1"}});
  // The port inside the address is the game port of the row; the query
  // goes to the query port given beside it.
  auto result = check("127.0.0.1:" + std::to_string(server.game_port()), server.query_port());
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->row);
  EXPECT_EQ(result->row->server.hostname, "Checked");
  EXPECT_EQ(hostnames(state), (std::vector<std::string>{"Checked"}));
  // A single request shows that the one answer was enough and that the query was not repeated.
  EXPECT_EQ(server.query_requests(), 1u);
}

TEST_F(CheckServer, RejectsWhatItCannotRead) {
  LogCapture log;
  // The space before the port breaks the strict address form. The error repeats the address
  // exactly as given.
  auto blank = check("127.0.0.1: 12203", 12300);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Quillmar could not read the address 127.0.0.1: 12203: invalid IPv4 socket address syntax");
  // The line is logged even though the address cannot be read, so it must carry the raw text.
  EXPECT_NE(log.lines().find("checking saved server address=127.0.0.1: 12203 query_port=12300 game=AlliedAssault"),
            std::string::npos)
      << log.lines();

  // Built by hand because check() always passes the existing game folder. The address is valid
  // here, so the error can only come from the folder.
  CheckCall call{
      .session = {(game / "missing").string(), records::EngineChoice::Original, TargetGame::AlliedAssault},
      .address = "127.0.0.1:12203",
      .query_port = tests::fakes::closed_udp_port(),
      .state = state,
      .context = {profile, reborn},
  };
  asio::thread_pool pool(1);
  auto missing = asio::co_spawn(pool, check_server(std::move(call)), asio::use_future).get();
  pool.join();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "install path is not a directory: " + (game / "missing").string());
}

}  // namespace
}  // namespace app::servers
