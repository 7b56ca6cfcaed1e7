#include "core/servers/browse/sweep.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"

namespace core::servers::browse {
namespace {

using namespace std::chrono_literals;
using records::ServerEndpoint;
using records::TargetGame;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;

const records::Ipv4Address loopback{{127, 0, 0, 1}};

// A master that refuses at once: nothing listens on the port.
SweepConfig config_without_master(TargetGame game) {
  SweepConfig config;
  config.master.game = game;
  config.master.host = "127.0.0.1";
  config.master.port = 1;
  config.master.key = "key";
  config.master.retry_delays.clear();
  config.master.step_timeout = 2000ms;
  config.query_timeout = 300ms;
  return config;
}

struct SweepRun {
  records::Result<SweepOutcome, BrowseError> result = records::Err{BrowseError{}};
  std::vector<SweepEvent> events;
};

// Runs one sweep with a channel of the real capacity; `close_first` closes
// the channel before the sweep starts, as a reader that has gone away.
SweepRun sweep(SweepConfig config, std::vector<ServerEndpoint> remembered, bool close_first = false) {
  asio::io_context context;
  SweepChannel channel(context, sweep_event_capacity);
  if (close_first) close_sweep_events(channel);
  SweepRun run;
  auto body = [&]() -> asio::awaitable<void> {
    run.result = co_await run_sweep(std::move(config), std::move(remembered), &channel);
    // The sweep is over: what it sent is all buffered.
    while (channel.is_open() && channel.ready()) {
      run.events.push_back(co_await channel.async_receive(asio::use_awaitable));
    }
  };
  auto future = asio::co_spawn(context, body(), asio::use_future);
  context.run();
  future.get();
  return run;
}

TEST(Sweep, MasterDownWithRememberedEndpointsProbesThem) {
  FakeLoop loop;
  FakeGameServer a{loop}, b{loop}, c{loop};
  c.silence_query();
  const std::vector<ServerEndpoint> remembered = {
      {loopback, a.query_port()}, {loopback, b.query_port()}, {loopback, c.query_port()}};

  SweepRun run = sweep(config_without_master(TargetGame::Spearhead), remembered);
  ASSERT_TRUE(run.result) << run.result.error().message();
  const SweepOutcome& outcome = *run.result;
  EXPECT_TRUE(outcome.master_unavailable);
  EXPECT_EQ(outcome.registered, 3u);
  EXPECT_EQ(outcome.game, TargetGame::Spearhead);
  ASSERT_EQ(outcome.outcomes.size(), 3u);
  std::size_t answered = 0;
  for (std::size_t i = 0; i < outcome.outcomes.size(); ++i) {
    if (outcome.outcomes[i].server) ++answered;
    if (i > 0) {
      EXPECT_LT(outcome.outcomes[i - 1].endpoint.query_port, outcome.outcomes[i].endpoint.query_port);
    }
  }
  EXPECT_EQ(answered, 2u);

  ASSERT_EQ(run.events.size(), 4u);
  const auto* registered = std::get_if<Registered>(&run.events[0]);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->registered, 3u);
  EXPECT_EQ(registered->inspected, 3u);
  for (std::size_t i = 1; i < run.events.size(); ++i) EXPECT_TRUE(std::holds_alternative<Probed>(run.events[i]));
}

TEST(Sweep, MasterDownWithNothingRememberedFailsWithoutEvents) {
  SweepRun run = sweep(config_without_master(TargetGame::Spearhead), {});
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind, BrowseError::Kind::MasterList);
  const std::string text = run.result.error().message();
  EXPECT_EQ(text.rfind("could not fetch the Spearhead master list: ", 0), 0u) << text;
  EXPECT_TRUE(run.events.empty());
}

TEST(Sweep, LimitAndZeroConcurrency) {
  FakeLoop loop;
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  std::vector<ServerEndpoint> remembered;
  for (int i = 0; i < 6; ++i) {
    servers.push_back(std::make_unique<FakeGameServer>(loop));
    remembered.push_back({loopback, servers.back()->query_port()});
  }
  SweepConfig config = config_without_master(TargetGame::AlliedAssault);
  config.limit = 4;
  config.concurrency = 0;
  SweepRun run = sweep(config, remembered);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->registered, 6u);
  EXPECT_EQ(run.result->outcomes.size(), 4u);
  for (std::size_t i = 0; i < servers.size(); ++i) EXPECT_EQ(servers[i]->query_requests(), i < 4 ? 1u : 0u) << i;
}

TEST(Sweep, AClosedReaderStopsTheSweepBeforeAnyProbe) {
  FakeLoop loop;
  FakeGameServer a{loop};
  SweepRun run = sweep(config_without_master(TargetGame::Breakthrough), {{loopback, a.query_port()}}, true);
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.result->outcomes.empty());
  EXPECT_EQ(run.result->registered, 1u);
  EXPECT_EQ(a.query_requests(), 0u);
}

TEST(Sweep, NeverMoreThanSixteenProbesInFlight) {
  FakeLoop loop;
  tests::fakes::FakeTraffic traffic;
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  std::vector<ServerEndpoint> remembered;
  for (int i = 0; i < 48; ++i) {
    servers.push_back(std::make_unique<FakeGameServer>(loop, &traffic));
    servers.back()->set_status({{"hostname", "s"}}, 5ms);
    remembered.push_back({loopback, servers.back()->query_port()});
  }
  SweepRun run = sweep(config_without_master(TargetGame::AlliedAssault), remembered);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->outcomes.size(), 48u);
  EXPECT_EQ(run.events.size(), 49u);
  EXPECT_LE(traffic.peak_in_flight.load(), 16u);
  EXPECT_GE(traffic.peak_in_flight.load(), 2u);
}

// A reader that does not read: 64 events wait in the channel, the sweep
// waits for room and starts nothing meanwhile; closing the channel then
// ends it normally with what the running probes brought.
TEST(Sweep, AStalledReaderHoldsTheSweepAndClosingItEndsTheSweep) {
  FakeLoop loop;
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  std::vector<ServerEndpoint> remembered;
  for (int i = 0; i < 100; ++i) {
    servers.push_back(std::make_unique<FakeGameServer>(loop));
    remembered.push_back({loopback, servers.back()->query_port()});
  }
  auto queried = [&] {
    std::size_t n = 0;
    for (const auto& s : servers) n += s->query_requests();
    return n;
  };

  asio::io_context context;
  SweepChannel channel(context, sweep_event_capacity);
  records::Result<SweepOutcome, BrowseError> result = records::Err{BrowseError{}};
  auto body = [&]() -> asio::awaitable<void> {
    result = co_await run_sweep(config_without_master(TargetGame::AlliedAssault), remembered, &channel);
  };
  asio::co_spawn(context, body(), asio::detached);
  // Run until the sweep has filled the channel and stopped making progress
  // (bounded). Quiet spells before the channel is full do not count: on a
  // slow machine the replies of the first probes can take a while.
  std::size_t last = 0, still = 0;
  for (int round = 0; round < 500 && still < 3; ++round) {
    context.run_for(20ms);
    const std::size_t now = queried();
    still = (now == last && now >= 64) ? still + 1 : 0;
    last = now;
  }
  // Registered and 63 probes' events fill the channel; one more waits to be
  // sent and at most 15 others are still running.
  EXPECT_GE(last, 64u);
  EXPECT_LE(last, 64u + 15u);
  EXPECT_FALSE(context.stopped());

  close_sweep_events(channel);
  context.restart();
  context.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->registered, 100u);
  EXPECT_EQ(result->outcomes.size(), last);
  EXPECT_EQ(queried(), last);
}

}  // namespace
}  // namespace core::servers::browse
