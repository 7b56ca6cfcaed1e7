// Probes of N loopback game servers whose replies are delayed 20 to 80 ms,
// with at most 16 probes in flight (as a sweep runs them). Prints the probes
// per second and the peak number of requests in flight at the servers.
//
//   build/bench/bench_discovery
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "core/discovery/client.hpp"
#include "tests/fakes/fake_game_server.hpp"

namespace {

using namespace std::chrono_literals;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;
using tests::fakes::FakeTraffic;

// Each worker below waits on one probe at a time, so this number of workers is also the cap on
// probes in flight.
constexpr std::size_t probes_at_once = 16;

void BM_ProbeLoopbackServers(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  // Declared before the servers, which are handed both objects, so that the servers are destroyed
  // first.
  FakeLoop loop;
  FakeTraffic traffic;
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  // The fixed seed gives the servers the same sequence of delays on every run, which keeps results
  // comparable.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(20, 80);
  for (std::size_t i = 0; i < count; ++i) {
    auto server = std::make_unique<FakeGameServer>(loop, &traffic);
    // Iterations probe each server faster than a real one's allowance refills.
    server->set_allowance(tests::fakes::unlimited_allowance);
    server->set_status({{"gamename", "mohaa"}, {"numplayers", "2"}, {"maxplayers", "16"}},
                       std::chrono::milliseconds(delay(random)));
    server->set_getstatus("\\sv_hostname\\Bench\\mapname\\dm/mohdm1\\version\\1.11", {"0 40 \"One\"", "3 55 \"Two\""},
                          std::chrono::milliseconds(delay(random)));
    servers.push_back(std::move(server));
  }

  std::size_t answered = 0;
  std::size_t peak_client = 0;
  for (auto _ : state) {
    // Made anew each iteration: a context whose run() has returned for lack of work stays stopped
    // until restarted.
    asio::io_context context;
    std::size_t next = 0;
    std::size_t in_flight = 0;
    answered = 0;
    // The coroutines use these captures through the closure, so it must outlive them; run() below
    // returns only once they have finished. One thread runs them all, so the plain counters need
    // no lock.
    auto worker = [&]() -> asio::awaitable<void> {
      while (next < servers.size()) {
        // The index advances before the co_await, so no two workers take the same server.
        const auto port = servers[next++]->query_port();
        peak_client = std::max(peak_client, ++in_flight);
        auto outcome =
            co_await core::discovery::query_server_status({{{127, 0, 0, 1}}, port}, core::discovery::query_timeout);
        --in_flight;
        if (outcome.server) ++answered;
      }
    };
    for (std::size_t i = 0; i < probes_at_once; ++i) asio::co_spawn(context, worker(), asio::detached);
    context.run();
  }
  // With 64 servers and 2 iterations this is 128 probes over the elapsed time; UseRealTime makes
  // that wall time, since waiting for replies costs little CPU.
  state.counters["probes_per_s"] =
      benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
  // Reset each iteration, so this counts the last one alone and equals the server count when every
  // probe succeeds.
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["peak_in_flight_client"] = static_cast<double>(peak_client);
  state.counters["peak_in_flight_servers"] = static_cast<double>(traffic.peak_in_flight.load());
}

BENCHMARK(BM_ProbeLoopbackServers)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
