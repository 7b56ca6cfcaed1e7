// RCON: 200 "status" exchanges through one client against a loopback fake,
// with the real times (500 ms pacing, 300 ms quiet end), printing the gap
// from one exchange's end to the next request's arrival (median and 99th
// percentile; the goal is within 2 ms of the 500 ms pacing); and the
// reading of a 64-player "status" reply.
//
//   build/bench/bench_rcon
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "core/rcon/client.hpp"
#include "tests/fakes/fake_rcon_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<tests::fakes::RconPlayer> many_players(int count) {
  std::vector<tests::fakes::RconPlayer> players;
  for (int i = 0; i < count; ++i) {
    players.push_back({static_cast<std::uint16_t>(i), i * 3 - 20, std::to_string(20 + i),
                       "Player ^" + std::to_string(i % 10) + "Number " + std::to_string(i)});
  }
  return players;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void BM_PacedStatusExchanges(benchmark::State& state) {
  constexpr int exchanges = 200;
  tests::fakes::FakeLoop loop;
  tests::fakes::FakeRconServer server(loop);
  // 200 exchanges in a row outrun a real server's allowance (one a second
  // after the first ten); the pace is measured here, not the limit.
  server.set_allowance(tests::fakes::unlimited_allowance);
  server.game("bench", "dm/mohdm6", many_players(8));
  core::rcon::RconClient client(core::rcon::Secret(std::string("bench")),
                                asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
  std::vector<double> gaps;
  for (auto _ : state) {
    asio::io_context context;
    std::vector<Clock::time_point> ends;
    auto run = [&]() -> asio::awaitable<void> {
      for (int i = 0; i < exchanges; ++i) {
        auto status = co_await client.status();
        if (!status) state.SkipWithError("an exchange failed");
        ends.push_back(Clock::now());
      }
    };
    auto done = asio::co_spawn(context, run(), asio::use_future);
    context.run();
    done.get();
    const auto seen = server.requests();
    for (std::size_t i = 1; i < seen.size() && i <= ends.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(seen[i].at - ends[i - 1]).count());
    }
  }
  if (gaps.empty()) return;
  const double median = percentile(gaps, 0.5);
  const double p99 = percentile(gaps, 0.99);
  state.counters["gap_median_ms"] = median;
  state.counters["gap_p99_ms"] = p99;
  std::printf("end-to-next-start gap over %zu exchanges: median %.3f ms, 99th percentile %.3f ms (goal 500 +/- 2 ms)\n",
              gaps.size(), median, p99);
}
BENCHMARK(BM_PacedStatusExchanges)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ParseStatus64(benchmark::State& state) {
  const std::string text = core::rcon::latin1_to_string(tests::fakes::status_listing("dm/mohdm6", many_players(64)));
  for (auto _ : state) {
    auto status = core::rcon::parse_status(text);
    benchmark::DoNotOptimize(status);
    if (status.players.size() != 64) state.SkipWithError("not 64 players");
  }
}
BENCHMARK(BM_ParseStatus64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
