#include "app/servers/browse/browse_servers.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "app/servers/browse_results.hpp"
#include "core/discovery/protocol.hpp"
#include "core/servers/browse/summary.hpp"
#include "records/json/json.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/fake_master.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::servers::browse {
namespace {

using namespace std::chrono_literals;
using records::BrowseFailureKind;
using records::TargetGame;
using servers_tests::LogCapture;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;
using tests::fakes::FakeMaster;
using tests::fakes::MasterScript;
namespace telemetry_event = records::telemetry_event;

const records::Ipv4Address loopback{{127, 0, 0, 1}};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A game folder of Allied Assault that runs with the original programs, a
// master on loopback, and the states a browse runs against.
class BrowseFixture : public ::testing::Test {
 protected:
  BrowseFixture() { session_tests::write_allied_assault_folder(game); }

  core::servers::browse::SweepConfig sweep_config(std::uint16_t master_port,
                                                  std::chrono::milliseconds master_timeout) const {
    core::servers::browse::SweepConfig config;
    config.master.host = "127.0.0.1";
    config.master.port = master_port;
    config.master.key = "key";
    config.master.retry_delays.clear();
    config.master.step_timeout = master_timeout;
    config.query_timeout = 400ms;
    config.master.lookup = lookup;
    config.master.network_present = network_present;
    config.master.witness_host = witness_host;
    return config;
  }

  // Stand-ins for the resolver and the interface check; empty: the system's.
  core::discovery::MasterLookupFunction lookup;
  std::function<bool()> network_present;
  // The second name looked up beside a master's name that is not found.
  std::string witness_host;

  struct Run {
    BrowseAnswer answer = records::Err{records::BrowseFailure{}};
    std::vector<records::BrowseProgress> progress;
    std::vector<records::TelemetryEvent> events;
  };

  // Runs one browse on a pool of two workers; `on_progress` sees each
  // message as it is sent.
  Run browse(std::uint16_t master_port, bool background = false,
             std::function<void(const records::BrowseProgress&)> on_progress = {}, std::string path = {},
             std::chrono::milliseconds master_timeout = 15s) {
    Run run;
    std::mutex lock;
    BrowseCall call{
        .session = {path.empty() ? game.path().string() : path, records::EngineChoice::Original,
                    TargetGame::AlliedAssault},
        .background = background,
        .send_progress =
            [&](std::string json) {
              auto message = records::json::read_text<records::BrowseProgress>(json);
              ASSERT_TRUE(message) << json;
              {
                std::lock_guard guard(lock);
                run.progress.push_back(*message);
              }
              if (on_progress) on_progress(*message);
            },
        .state = state,
        .remembered = remembered,
        .sweep = sweep_config(master_port, master_timeout),
        .context = {profile, reborn},
        .report = [&](records::TelemetryEvent event) { run.events.push_back(std::move(event)); },
    };
    // As the command does before anything else.
    const auto admitted = state.cancel.admit();
    asio::thread_pool pool(2);
    auto future = asio::co_spawn(pool, browse_servers(std::move(call)), asio::use_future);
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the browse did not end";
      std::abort();
    }
    run.answer = future.get();
    // A sweep the browse did not wait for is dropped with the pool.
    pool.stop();
    pool.join();
    return run;
  }

  std::vector<records::Server> live_rows() {
    auto locked = lock_server_list(state);
    return locked ? locked->list().rows.all() : std::vector<records::Server>{};
  }

  fakes::TempFolder game;
  fakes::TempFolder data;
  const host::HostProfile profile = host::windows_profile(std::nullopt);
  const core::platform::reborn::RebornPackages reborn = session_tests::reborn_packages();
  ServerListState state;
  RememberedServers remembered{data.path() / "remembered-servers.json"};
  FakeLoop loop;
};

class Browse : public BrowseFixture {};

// Four registrations: two servers with players, one silent, and one whose
// status names the game port of another (the same game server twice).
TEST_F(Browse, StreamsEveryEventAndAnswersTheDeduplicatedRowsByPlayers) {
  FakeGameServer few{loop}, many{loop}, silent{loop}, twin{loop};
  few.set_status({{"hostname", "Few"}, {"gamename", "mohaa"}, {"numplayers", "3"}});
  many.set_status({{"hostname", "Many"}, {"gamename", "mohaa"}, {"numplayers", "7"}});
  silent.silence_query();
  // (Which of the two stays depends on their query ports, so they say the same.)
  twin.set_status({{"hostname", "Many"},
                   {"gamename", "mohaa"},
                   {"numplayers", "7"},
                   {"hostport", std::to_string(many.game_port())}});
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply = tests::fakes::master_list({{"127.0.0.1", few.query_port()},
                                            {"127.0.0.1", many.query_port()},
                                            {"127.0.0.1", silent.query_port()},
                                            {"127.0.0.1", twin.query_port()}});
  master.script(script);
  // A stop left from an earlier browse does not stop this one.
  state.cancel.signal();
  LogCapture log;

  Run run = browse(master.port());
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  const records::BrowserPayload& payload = *run.answer;

  // Progress: the registration, then one message per probe.
  ASSERT_EQ(run.progress.size(), 5u);
  EXPECT_EQ(run.progress[0].registered, 4u);
  EXPECT_EQ(run.progress[0].inspected, 4u);
  std::size_t rows = 0;
  for (std::size_t i = 1; i < run.progress.size(); ++i) {
    const auto& message = run.progress[i];
    EXPECT_EQ(message.probed, i);
    EXPECT_EQ(message.probed, message.answered + message.non_results);
    if (message.row) ++rows;
  }
  EXPECT_EQ(rows, 3u);  // the twin is streamed; only the final answer drops it
  EXPECT_EQ(run.progress.back().answered, 3u);

  ASSERT_EQ(payload.servers.size(), 2u);
  EXPECT_EQ(payload.servers[0].server.hostname, "Many");
  EXPECT_EQ(payload.servers[1].server.hostname, "Few");
  EXPECT_EQ(payload.servers[1].address, "127.0.0.1:" + std::to_string(few.game_port()));
  EXPECT_FALSE(payload.cancelled);
  EXPECT_FALSE(payload.master_unavailable);
  EXPECT_EQ(payload.summary.registered, 4u);
  EXPECT_EQ(payload.summary.inspected, 4u);
  EXPECT_EQ(payload.summary.getstatus_reachable, 2u);
  EXPECT_EQ(payload.summary.non_results, 2u);
  EXPECT_EQ(payload.summary.clients_reported, 10u);
  ASSERT_EQ(payload.non_results.size(), 2u);
  std::vector<std::string> groups;
  for (const auto& group : payload.non_results) {
    groups.push_back(std::string(records::wire_name(group.stage)) + "/" + records::wire_name(group.reason));
    EXPECT_EQ(group.count, 1u);
  }
  EXPECT_NE(std::find(groups.begin(), groups.end(), "endpoint_deduplication/duplicate_endpoint"), groups.end());
  EXPECT_NE(std::find(groups.begin(), groups.end(), "game_spy_status/timeout"), groups.end());

  // The live list holds the two rows; the master's four endpoints are kept.
  EXPECT_EQ(live_rows().size(), 2u);
  EXPECT_EQ(remembered_master_list(remembered, TargetGame::AlliedAssault).size(), 4u);

  ASSERT_EQ(run.events.size(), 1u);
  const auto* loaded = std::get_if<telemetry_event::ServerListLoaded>(&run.events[0]);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->server_count, 2u);
  EXPECT_FALSE(loaded->cancelled);
  EXPECT_FALSE(loaded->remembered);

  const std::string lines = log.lines();
  EXPECT_NE(lines.find("INFO quillmar_app::servers::browse: starting server browse game=AlliedAssault"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("finished streaming browse events"), std::string::npos);
  EXPECT_NE(lines.find("server browse finished registered=4 inspected=4 non_results=2 cancelled=false"),
            std::string::npos)
      << lines;
}

// The master's list is kept in the master's order (the outcomes are sorted
// by address), each endpoint once, at its first place.
// The master lists one endpoint twice, and its server names another map in
// each reply (the later reply sooner): the row kept is assessed for the map
// it names, whichever of the two replies it holds.
TEST_F(Browse, ARowIsAssessedForTheMapItsOwnReplyNames) {
  FakeGameServer changing{loop};
  auto replies = std::make_shared<std::atomic<int>>(0);
  const std::string port = std::to_string(changing.game_port());
  changing.on_query([replies, port](std::string_view request) -> std::optional<tests::fakes::DatagramReply> {
    if (request != core::discovery::gamespy_status_request()) return std::nullopt;
    const bool first = ++*replies == 1;
    return tests::fakes::DatagramReply{tests::fakes::backslash_pairs({{"hostname", "Changing"},
                                                                      {"gamename", "mohaa"},
                                                                      {"mapname", first ? "dm/mohdm1" : "dm/elsewhere"},
                                                                      {"hostport", port}}) +
                                           "\\final\\",
                                       first ? 150ms : 0ms};
  });
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply =
      tests::fakes::master_list({{"127.0.0.1", changing.query_port()}, {"127.0.0.1", changing.query_port()}});
  master.script(script);

  Run run = browse(master.port());
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  std::size_t streamed = 0;
  for (const auto& message : run.progress) streamed += message.row ? 1 : 0;
  ASSERT_EQ(streamed, 2u);
  ASSERT_EQ(run.answer->servers.size(), 1u);
  const records::BrowserServer& row = run.answer->servers[0];
  ASSERT_TRUE(row.server.current_map);
  ASSERT_TRUE(row.compatibility.preflight);
  ASSERT_EQ(row.compatibility.preflight->maps.size(), 1u);
  const records::PreflightMap& assessed = row.compatibility.preflight->maps[0];
  EXPECT_EQ(assessed.map, *row.server.current_map);
  EXPECT_EQ(std::holds_alternative<records::MapStatus::Present>(assessed.status.status),
            *row.server.current_map == "dm/mohdm1");
}

TEST_F(Browse, RemembersTheMastersListInItsOwnOrder) {
  FakeGameServer a{loop}, b{loop}, c{loop};
  std::vector<std::uint16_t> ports{a.query_port(), b.query_port(), c.query_port()};
  for (FakeGameServer* server : {&a, &b, &c}) {
    server->set_status({{"hostname", std::to_string(server->query_port())}, {"gamename", "mohaa"}});
  }
  std::sort(ports.begin(), ports.end(), std::greater<>());
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply = tests::fakes::master_list(
      {{"127.0.0.1", ports[0]}, {"127.0.0.1", ports[1]}, {"127.0.0.1", ports[0]}, {"127.0.0.1", ports[2]}});
  master.script(script);

  Run run = browse(master.port());
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  const std::vector<records::ServerEndpoint> kept = remembered_master_list(remembered, TargetGame::AlliedAssault);
  const std::vector<records::ServerEndpoint> want{{loopback, ports[0]}, {loopback, ports[1]}, {loopback, ports[2]}};
  EXPECT_EQ(kept, want);
}

TEST_F(Browse, MasterDownProbesTheRememberedListAndLeavesItAsItWas) {
  FakeGameServer server{loop};
  server.set_status({{"hostname", "Kept"}});
  const std::vector<records::ServerEndpoint> endpoints = {{loopback, server.query_port()}};
  ASSERT_TRUE(remember_master_list(remembered, TargetGame::AlliedAssault, endpoints));
  const std::string before = read_file(*remembered.path());
  LogCapture log;

  Run run = browse(tests::fakes::refused_tcp_port());
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  ASSERT_TRUE(run.answer->master_unavailable);
  ASSERT_EQ(run.answer->servers.size(), 1u);
  EXPECT_EQ(run.answer->servers[0].server.hostname, "Kept");
  EXPECT_EQ(read_file(*remembered.path()), before);
  EXPECT_NE(log.lines().find("WARN quillmar_app::servers::browse: master unavailable; probed the servers it last "
                             "listed reason="),
            std::string::npos);
  const auto* loaded = std::get_if<telemetry_event::ServerListLoaded>(&run.events.at(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->remembered);
}

// The remembered list tells why the master was not asked, as a failure
// would: without a network the page must not blame the master.
TEST_F(Browse, TheRememberedListSaysWhyTheMasterWasNotAsked) {
  FakeGameServer server{loop};
  server.set_status({{"hostname", "Kept"}});
  const std::vector<records::ServerEndpoint> endpoints = {{loopback, server.query_port()}};
  ASSERT_TRUE(remember_master_list(remembered, TargetGame::AlliedAssault, endpoints));
  const auto failing = [](std::error_code error) {
    return [error](const std::string&, std::uint16_t) { return core::discovery::MasterLookup{error, {}}; };
  };
  struct Case {
    core::discovery::MasterLookupFunction lookup;
    BrowseFailureKind kind;
  } cases[] = {
      {failing(asio::error::host_not_found_try_again), BrowseFailureKind::NoNetwork},  // EAI_AGAIN
      {failing(std::make_error_code(std::errc::network_unreachable)), BrowseFailureKind::NoNetwork},
      {{}, BrowseFailureKind::MasterUnreachable},  // a refused connection
  };
  for (const auto& c : cases) {
    lookup = c.lookup;
    network_present = [] { return true; };
    Run run = browse(tests::fakes::refused_tcp_port());
    ASSERT_TRUE(run.answer) << run.answer.error().detail;
    ASSERT_TRUE(run.answer->master_unavailable);
    EXPECT_EQ(run.answer->master_unavailable_kind, c.kind) << *run.answer->master_unavailable;
    ASSERT_EQ(run.answer->servers.size(), 1u);
  }

  // A master that answered leaves both empty.
  lookup = {};
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply = tests::fakes::master_list({{"127.0.0.1", server.query_port()}});
  master.script(script);
  Run answered = browse(master.port());
  ASSERT_TRUE(answered.answer) << answered.answer.error().detail;
  EXPECT_FALSE(answered.answer->master_unavailable);
  EXPECT_FALSE(answered.answer->master_unavailable_kind);
}

TEST_F(Browse, FailuresRejectWithTheirKindAndAreReported) {
  // Not a game folder: rejected before any sweep or message.
  Run no_game = browse(tests::fakes::refused_tcp_port(), false, {}, (game / "missing").string());
  ASSERT_FALSE(no_game.answer);
  EXPECT_EQ(no_game.answer.error().kind, BrowseFailureKind::GameUnavailable);
  EXPECT_EQ(no_game.answer.error().detail, "install path is not a directory: " + (game / "missing").string());
  EXPECT_TRUE(no_game.progress.empty());
  const auto* failed = std::get_if<telemetry_event::ServerListFailed>(&no_game.events.at(0));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reason, BrowseFailureKind::GameUnavailable);

  // A refused master with nothing remembered.
  Run refused = browse(tests::fakes::refused_tcp_port());
  ASSERT_FALSE(refused.answer);
  EXPECT_EQ(refused.answer.error().kind, BrowseFailureKind::MasterUnreachable);
  EXPECT_EQ(refused.answer.error().detail.rfind("could not fetch the Allied Assault master list: ", 0), 0u);

  // A master that answers with something that is not a list.
  FakeMaster master{loop, "key"};
  MasterScript garbage;
  garbage.reply = "this is not a list";
  master.script(garbage);
  Run unreadable = browse(master.port());
  ASSERT_FALSE(unreadable.answer);
  EXPECT_EQ(unreadable.answer.error().kind, BrowseFailureKind::MasterUnreadable);

  // A master that refuses this build's key, in its own words.
  FakeMaster strict{loop, "another key"};
  Run refusal = browse(strict.port());
  ASSERT_FALSE(refusal.answer);
  EXPECT_EQ(refusal.answer.error().kind, BrowseFailureKind::MasterRefused);
  EXPECT_EQ(refusal.answer.error().detail,
            "could not fetch the Allied Assault master list: master refused this build's master key: You failed to "
            "authenticate. See the master's page for more info.");
  const auto* refused_event = std::get_if<telemetry_event::ServerListFailed>(&refusal.events.at(0));
  ASSERT_NE(refused_event, nullptr);
  EXPECT_EQ(refused_event->reason, BrowseFailureKind::MasterRefused);
}

// Offline is not "the master is down": a look-up that fails for want of a
// network says so, a name that does not exist does not.
TEST_F(Browse, ALookUpWithoutANetworkIsNoNetwork) {
  const auto failing = [](std::error_code error) {
    return [error](const std::string&, std::uint16_t) { return core::discovery::MasterLookup{error, {}}; };
  };
  struct Case {
    std::error_code lookup;
    bool interfaces;
    BrowseFailureKind kind;
  } cases[] = {
      {asio::error::host_not_found_try_again, true, BrowseFailureKind::NoNetwork},                 // EAI_AGAIN
      {std::make_error_code(std::errc::network_unreachable), true, BrowseFailureKind::NoNetwork},  // no route
      {std::make_error_code(std::errc::network_down), true, BrowseFailureKind::NoNetwork},
      {asio::error::host_not_found, false, BrowseFailureKind::NoNetwork},         // no interface to ask from
      {asio::error::host_not_found, true, BrowseFailureKind::MasterUnreachable},  // EAI_NONAME: no such name
  };
  for (const auto& c : cases) {
    lookup = failing(c.lookup);
    network_present = [&c] { return c.interfaces; };
    Run run = browse(tests::fakes::refused_tcp_port());
    ASSERT_FALSE(run.answer) << c.lookup.message();
    EXPECT_EQ(run.answer.error().kind, c.kind) << c.lookup.message() << " interfaces " << c.interfaces;
    EXPECT_EQ(run.answer.error().detail, "could not fetch the Allied Assault master list: network request failed");
  }

  // With an interface up, a master's name not found is the network's fault
  // unless the code host's name resolves: a resolver that answers "not
  // found" for every name is no network.
  witness_host = "code.example";
  struct Witnessed {
    std::error_code master;
    std::error_code witness;  // none: the witness resolves
    BrowseFailureKind kind;
  } witnessed[] = {
      {asio::error::host_not_found, asio::error::host_not_found, BrowseFailureKind::NoNetwork},
      {asio::error::no_data, asio::error::host_not_found_try_again, BrowseFailureKind::NoNetwork},
      {asio::error::host_not_found, {}, BrowseFailureKind::MasterUnreachable},
  };
  for (const auto& c : witnessed) {
    std::vector<std::string> asked;
    lookup = [&c, &asked](const std::string& host, std::uint16_t) {
      asked.push_back(host);
      if (host != "code.example") return core::discovery::MasterLookup{c.master, {}};
      if (c.witness) return core::discovery::MasterLookup{c.witness, {}};
      return core::discovery::MasterLookup{{}, {{asio::ip::make_address("192.0.2.1"), 443}}};
    };
    network_present = [] { return true; };
    Run run = browse(tests::fakes::refused_tcp_port());
    ASSERT_FALSE(run.answer) << c.master.message();
    EXPECT_EQ(run.answer.error().kind, c.kind) << c.master.message() << " / " << c.witness.message();
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "code.example"}));
  }
  // A look-up already known to be offline asks no second name.
  {
    std::vector<std::string> asked;
    lookup = [&asked](const std::string& host, std::uint16_t) {
      asked.push_back(host);
      return core::discovery::MasterLookup{asio::error::host_not_found_try_again, {}};
    };
    Run run = browse(tests::fakes::refused_tcp_port());
    ASSERT_FALSE(run.answer);
    EXPECT_EQ(run.answer.error().kind, BrowseFailureKind::NoNetwork);
    EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"});
  }
  witness_host.clear();

  // The addresses a look-up gives are the ones connected to: a refused one
  // is the master being down, with the network present.
  const std::uint16_t closed = tests::fakes::refused_tcp_port();
  lookup = [closed](const std::string&, std::uint16_t) {
    return core::discovery::MasterLookup{{}, {{asio::ip::make_address("127.0.0.1"), closed}}};
  };
  network_present = [] { return false; };
  Run refused = browse(closed);
  ASSERT_FALSE(refused.answer);
  EXPECT_EQ(refused.answer.error().kind, BrowseFailureKind::MasterUnreachable);
}

TEST(BrowseFailure, MasterErrorsMapToKinds) {
  using core::discovery::DiscoveryError;
  using core::servers::browse::BrowseError;
  const auto kind_of = [](DiscoveryError error) {
    return browse_failure(BrowseError{BrowseError::Kind::MasterList, TargetGame::Spearhead, error.message(), error})
        .kind;
  };
  const auto network = [](std::errc code) { return DiscoveryError::network(std::make_error_code(code)); };
  struct Case {
    DiscoveryError error;
    BrowseFailureKind kind;
  } cases[] = {
      {DiscoveryError::timeout(), BrowseFailureKind::MasterUnreachable},
      {network(std::errc::permission_denied), BrowseFailureKind::NoNetwork},
      {network(std::errc::host_unreachable), BrowseFailureKind::NoNetwork},
      {network(std::errc::network_unreachable), BrowseFailureKind::NoNetwork},
      {network(std::errc::address_not_available), BrowseFailureKind::NoNetwork},
      {network(std::errc::connection_refused), BrowseFailureKind::MasterUnreachable},
      {network(std::errc::connection_reset), BrowseFailureKind::MasterUnreachable},
      {network(std::errc::network_down), BrowseFailureKind::MasterUnreachable},
      {DiscoveryError::malformed(core::discovery::ProtocolError::no_final_marker()),
       BrowseFailureKind::MasterUnreadable},
      {DiscoveryError::invalid_validation({}), BrowseFailureKind::Internal},
      {DiscoveryError::closed_before_greeting(), BrowseFailureKind::MasterUnreadable},
      {DiscoveryError::response_too_large(), BrowseFailureKind::MasterUnreadable},
      {DiscoveryError::refused("You failed to authenticate.", true), BrowseFailureKind::MasterRefused},
      {DiscoveryError::refused("Busy", false), BrowseFailureKind::MasterRefused},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.error), c.kind) << c.error.message();

  const BrowseError task{BrowseError::Kind::Task, TargetGame::Spearhead, "boom", std::nullopt};
  EXPECT_EQ(browse_failure(task).kind, BrowseFailureKind::Internal);
  EXPECT_EQ(browse_failure(task).detail, "internal discovery task failed: boom");
}

// A stop while servers are being probed: the call resolves, cancelled, with
// what was gathered; nothing is remembered; a foreground browse replaces the
// live list with those rows, a background one merges them into the rows on
// screen.
TEST_F(Browse, AStopDuringTheSweepResolvesWithTheRowsGathered) {
  FakeGameServer quick{loop}, slow{loop};
  quick.set_status({{"hostname", "Quick"}});
  slow.set_status({{"hostname", "Slow"}}, 10s);
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply = tests::fakes::master_list({{"127.0.0.1", quick.query_port()}, {"127.0.0.1", slow.query_port()}});
  master.script(script);

  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "foreground");
    // A row of an earlier sweep of the same game, on screen.
    ASSERT_TRUE(begin_sweep(state, TargetGame::AlliedAssault));
    records::Server earlier;
    earlier.endpoint = {{{10, 0, 0, 1}}, 12300};
    earlier.game_port = 12203;
    auto ticket = begin_background_sweep(state, TargetGame::AlliedAssault);
    ASSERT_TRUE(commit_sweep_rows(state, *ticket, {earlier}, true));
    LogCapture log;

    Run run = browse(master.port(), background, [&](const records::BrowseProgress& message) {
      if (message.row) state.cancel.signal();
    });
    ASSERT_TRUE(run.answer) << run.answer.error().detail;
    EXPECT_TRUE(run.answer->cancelled);
    ASSERT_EQ(run.answer->servers.size(), 1u);
    EXPECT_EQ(run.answer->servers[0].server.hostname, "Quick");
    EXPECT_FALSE(std::filesystem::exists(*remembered.path()));
    EXPECT_EQ(live_rows().size(), background ? 2u : 1u);
    EXPECT_NE(log.lines().find("stopped streaming browse events after cancellation"), std::string::npos);
  }
}

// A stop while the master has not answered yet ends the call at once, with
// no rows, instead of waiting for the master's time-outs (here far longer
// than the bound on the call).
TEST_F(Browse, AStopWhileTheMasterIsAskedEndsTheCallPromptly) {
  FakeMaster master{loop, "key"};
  MasterScript silent;
  silent.never_greet = true;
  master.script(silent);
  std::thread stopper([&] {
    for (int i = 0; i < 2000 && master.connections() == 0; ++i) std::this_thread::sleep_for(5ms);
    state.cancel.signal();
  });
  Run run = browse(master.port(), false, {}, {}, std::chrono::minutes(10));
  stopper.join();
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  EXPECT_TRUE(run.answer->cancelled);
  EXPECT_TRUE(run.answer->servers.empty());
  EXPECT_EQ(run.answer->summary.registered, 0u);
  EXPECT_TRUE(run.progress.empty());
  EXPECT_FALSE(std::filesystem::exists(*remembered.path()));
}

// A stop that came after the browse was asked for but before its sweep began
// (the game folder's packages were still being read) stops it: nothing is
// asked of the master, and the master's list is not remembered.
TEST_F(Browse, AStopBeforeTheSweepBeganStopsTheBrowse) {
  FakeGameServer few{loop};
  few.set_status({{"hostname", "Few"}, {"gamename", "mohaa"}, {"numplayers", "3"}});
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply = tests::fakes::master_list({{"127.0.0.1", few.query_port()}});
  master.script(script);
  const auto asked = state.cancel.admit();
  state.cancel.signal();
  Run run = browse(master.port());
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  EXPECT_TRUE(run.answer->cancelled);
  EXPECT_TRUE(run.answer->servers.empty());
  EXPECT_TRUE(run.progress.empty());
  EXPECT_FALSE(std::filesystem::exists(*remembered.path()));
}

// A browse whose list a newer foreground sweep took over still answers its
// own rows, but they do not reach the list.
TEST_F(Browse, ABrowseOvertakenByANewerSweepKeepsItsAnswer) {
  FakeGameServer server{loop};
  server.set_status({{"hostname", "Overtaken"}});
  FakeMaster master{loop, "key"};
  MasterScript script;
  script.reply = tests::fakes::master_list({{"127.0.0.1", server.query_port()}});
  master.script(script);
  LogCapture log;
  Run run = browse(master.port(), false, [&](const records::BrowseProgress& message) {
    if (message.row) {
      ASSERT_TRUE(begin_sweep(state, TargetGame::Spearhead));
    }
  });
  ASSERT_TRUE(run.answer) << run.answer.error().detail;
  EXPECT_EQ(run.answer->servers.size(), 1u);
  EXPECT_TRUE(live_rows().empty());
  EXPECT_NE(log.lines().find("a newer sweep replaced this one; its servers were not kept"), std::string::npos);
}

TEST(BrowseSummary, CountsOverTheOutcomesAndSaturatesPlayerSums) {
  core::servers::browse::SweepOutcome outcome;
  outcome.registered = 5;
  const auto answering = [](std::optional<std::uint32_t> clients, std::optional<std::string> protocol) {
    core::discovery::QueryOutcome probe;
    probe.gamespy_reachable = true;
    probe.server.emplace();
    probe.server->occupancy.clients_reported = clients;
    probe.server->protocol = std::move(protocol);
    return probe;
  };
  outcome.outcomes.push_back(answering(4'000'000'000u, "15"));
  outcome.outcomes.push_back(answering(500'000'000u, "8"));
  outcome.outcomes.push_back(answering(std::nullopt, "15"));
  core::discovery::QueryOutcome silent;
  silent.reason = records::NonResultReason::timeout();
  outcome.outcomes.push_back(silent);

  const records::BrowseSummary summary = core::servers::browse::summarize_sweep(outcome);
  EXPECT_EQ(summary.registered, 5u);
  EXPECT_EQ(summary.inspected, 4u);
  EXPECT_EQ(summary.gamespy_reachable, 3u);
  EXPECT_EQ(summary.getstatus_reachable, 3u);
  EXPECT_EQ(summary.clients_reported, 4'294'967'295u);
  EXPECT_EQ(summary.non_results, 1u);
  EXPECT_EQ(*records::json::write_compact(summary.protocols), R"({"15":2,"8":1})");

  EXPECT_EQ(core::servers::browse::summarize_sweep({}).protocols.counts.size(), 0u);
}

TEST(BrowseResults, NonResultsGroupByStageAndReasonLargestFirst) {
  const auto probe = [](records::NonResultStage stage, records::NonResultReason reason) {
    core::discovery::QueryOutcome outcome;
    outcome.stage = stage;
    outcome.reason = std::move(reason);
    return outcome;
  };
  using records::NonResultReason;
  using records::NonResultStage;
  const std::vector<core::discovery::QueryOutcome> outcomes = {
      probe(NonResultStage::GetStatus, NonResultReason::timeout()),
      probe(NonResultStage::GameSpyStatus, NonResultReason::network("refused")),
      probe(NonResultStage::GameSpyStatus, NonResultReason::network("reset")),
      probe(NonResultStage::GameSpyStatus, NonResultReason::timeout()),
      probe(NonResultStage::GameSpyStatus, NonResultReason::timeout()),
      probe(NonResultStage::EndpointDeduplication, NonResultReason::duplicate_endpoint(12203)),
  };
  const auto groups = group_non_results(outcomes);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(*records::json::write_compact(groups),
            R"([{"stage":"game_spy_status","reason":"network","detail":"refused","count":2},)"
            R"({"stage":"game_spy_status","reason":"timeout","detail":null,"count":2},)"
            R"({"stage":"get_status","reason":"timeout","detail":null,"count":1},)"
            R"({"stage":"endpoint_deduplication","reason":"duplicate_endpoint","detail":"12203","count":1}])");
}

}  // namespace
}  // namespace app::servers::browse
