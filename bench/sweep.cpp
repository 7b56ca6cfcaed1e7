// A whole server sweep (run_sweep: the master's list, then every endpoint
// probed with at most 16 probes in flight, then the sort and the
// de-duplication) against a loopback fake master that lists N loopback fake
// game servers, all in this process. Each reply of a server is delayed 20 to
// 80 ms (uniform, seeded) and 5% of the servers, at seeded places in the
// list, never answer.
//
// The sweep is measured against the best in-order schedule of the same
// probes: 16 slots, the servers taken in list order, each occupying a slot
// for its two reply delays, or for the query time-out when it is silent,
// with no cost of its own. Goal: wall time <= 1.05 of that schedule, and
// never more than 16 probes in flight. (The schedule, not the work spread
// evenly over the slots, is the measure: a silent server near the end of
// the list leaves up to one time-out in which fewer than 16 probes remain,
// and no in-order sweep can avoid it.) Also printed: the work spread over the
// slots, the master step's time, the peak number in flight and the memory
// high-water mark. bench_browse measures the whole browse the same way.
//
// Two in-flight counts are printed. `peak_in_flight_servers` is the fakes'
// own count (requests whose delayed reply is pending); it cannot see the
// probes of silent servers. `peak_probes` counts a probe from the moment its
// status request reaches its server until its outcome reaches the sweep's
// reader; an outcome is read before the sweep starts the next probe, so this
// count never runs ahead of the sweep's own.
//
// VmHWM is the process's memory high-water mark (from /proc/self/status);
// most of it is the fake servers (each has two sockets and a 64 KiB receive
// buffer per socket). The peak is reset just before the sweep (where the
// kernel allows it) so that `sweep_hwm_extra_kib`, the high-water mark during
// the sweep less the resident size before it, is the sweep's own. Memory
// freed by one case is not always given back, so for each case's own
// VmHWM run it alone (--benchmark_filter=servers:2000/timeout_ms:2500).
//
// Each fake server holds two sockets, so the soft limit of open files is
// raised to the hard limit at start.
//
//   build/bench/bench_sweep
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "bench/sweep_fixture.hpp"
#include "core/discovery/protocol.hpp"
#include "core/servers/browse/sweep.hpp"
#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/fake_master.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::probes_at_once;
using bench::seconds;
using core::servers::browse::Registered;
using core::servers::browse::SweepChannel;
using core::servers::browse::SweepConfig;
using core::servers::browse::SweepEvent;
using tests::fakes::DatagramReply;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;
using tests::fakes::FakeMaster;
using tests::fakes::FakeTraffic;

constexpr std::size_t silent_percent = 5;
constexpr const char* master_key = "BenchKey";

// Probes between their status request's arrival and their outcome's reading.
struct ProbeCount {
  std::atomic<std::size_t> started{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<std::size_t> peak{0};

  void start() {
    const std::size_t now_started = ++started;
    const std::size_t now_finished = finished.load();
    const std::size_t now = now_started > now_finished ? now_started - now_finished : 0;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
};

// Arguments: the number of servers, the query time-out in ms.
void BM_Sweep(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto timeout = std::chrono::milliseconds(state.range(1));
  const auto fixture = bench::make_fixture(count, silent_percent, static_cast<std::uint32_t>(20261217 + count));

  const rlim_t file_limit = bench::raise_file_limit();
  if (file_limit < 2 * count + 256) {
    state.SkipWithError("the limit of open files is too low for two sockets per fake server");
    return;
  }

  const std::size_t rss_at_start_kib = bench::status_kib("VmRSS");
  FakeLoop loop;
  FakeTraffic traffic;
  ProbeCount probes;

  const std::string status_request(core::discovery::gamespy_status_request());
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  std::vector<std::pair<std::string, std::uint16_t>> listed;
  std::chrono::milliseconds work{0};
  std::size_t silent_count = 0;
  servers.reserve(count);
  for (const auto& planned : fixture) {
    auto server = std::make_unique<FakeGameServer>(loop, &traffic);
    // Iterations sweep each server faster than a real one's allowance refills.
    server->set_allowance(tests::fakes::unlimited_allowance);
    work += bench::probe_time(planned, timeout);
    if (planned.silent) {
      ++silent_count;
      // The request is sent once more after a second; the probe is one.
      auto first = std::make_shared<std::atomic<bool>>(true);
      server->on_query([&probes, status_request, first](std::string_view request) -> std::optional<DatagramReply> {
        if (request == status_request && first->exchange(false)) probes.start();
        return std::nullopt;
      });
      server->silence_game();
    } else {
      const std::string status = tests::fakes::backslash_pairs({{"gamename", "mohaa"},
                                                                {"numplayers", "2"},
                                                                {"maxplayers", "16"},
                                                                {"hostport", std::to_string(server->game_port())}}) +
                                 "\\final\\";
      const auto delay = planned.status_delay;
      server->on_query(
          [&probes, status_request, status, delay](std::string_view request) -> std::optional<DatagramReply> {
            if (request != status_request) return std::nullopt;
            probes.start();
            return DatagramReply{status, delay};
          });
      server->set_getstatus("\\sv_hostname\\Bench\\mapname\\dm/mohdm1\\version\\1.11", {"0 40 \"One\"", "3 55 \"Two\""},
                            planned.getstatus_delay);
    }
    listed.emplace_back("127.0.0.1", server->query_port());
    servers.push_back(std::move(server));
  }

  FakeMaster master(loop, master_key);
  tests::fakes::MasterScript script;
  script.reply = tests::fakes::master_list(listed);
  master.script(script);

  SweepConfig config;
  config.master.game = records::TargetGame::AlliedAssault;
  config.master.host = "127.0.0.1";
  config.master.port = master.port();
  config.master.key = master_key;
  config.master.step_timeout = 5000ms;
  config.query_timeout = timeout;
  config.master.retry_delays = {10ms, 30ms};
  config.concurrency = probes_at_once;

  const std::chrono::milliseconds spread = work / static_cast<long long>(probes_at_once);
  const std::chrono::milliseconds schedule = bench::fixture_schedule(fixture, timeout);

  const std::size_t setup_hwm_kib = bench::status_kib("VmHWM");
  std::size_t rss_before_kib = 0;
  bool hwm_reset = false;

  Clock::duration wall{};
  Clock::duration master_step{};
  std::size_t answered = 0;
  std::size_t not_answered = 0;
  std::size_t outcome_count = 0;
  std::optional<std::string> failure;
  for (auto _ : state) {
    probes.started = 0;
    probes.finished = 0;
    probes.peak = 0;
    traffic.peak_in_flight = 0;
    rss_before_kib = bench::status_kib("VmRSS");
    hwm_reset = bench::reset_high_water_mark();

    asio::io_context context;
    SweepChannel channel(context, core::servers::browse::sweep_event_capacity);
    const Clock::time_point start = Clock::now();
    Clock::time_point end = start;
    Clock::time_point listed_at = start;
    auto reader = [&]() -> asio::awaitable<void> {
      for (;;) {
        std::tuple<asio::error_code, SweepEvent> received =
            co_await channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (std::get<0>(received)) co_return;
        if (std::holds_alternative<Registered>(std::get<1>(received))) {
          listed_at = Clock::now();
        } else {
          ++probes.finished;
        }
      }
    };
    auto sweeper = [&]() -> asio::awaitable<void> {
      auto result = co_await core::servers::browse::run_sweep(config, {}, &channel);
      end = Clock::now();
      channel.close();
      answered = 0;
      not_answered = 0;
      outcome_count = 0;
      if (!result) {
        failure = result.error().message();
        co_return;
      }
      outcome_count = result->outcomes.size();
      for (const auto& outcome : result->outcomes) (outcome.server ? answered : not_answered)++;
    };
    asio::co_spawn(context, reader(), asio::detached);
    asio::co_spawn(context, sweeper(), asio::detached);
    context.run();
    wall = end - start;
    master_step = listed_at - start;
  }
  if (failure) {
    state.SkipWithError(("the sweep failed: " + *failure).c_str());
    return;
  }

  const std::size_t sweep_hwm_kib = bench::status_kib("VmHWM");
  const std::size_t process_hwm_kib = std::max(setup_hwm_kib, sweep_hwm_kib);
  const std::size_t sweep_extra_kib = hwm_reset && sweep_hwm_kib > rss_before_kib ? sweep_hwm_kib - rss_before_kib : 0;
  const double schedule_ratio = seconds(wall) / seconds(schedule);
  // What the sweep adds per probe beyond the in-order schedule, spread back
  // over the slots.
  const double overhead_per_probe_ms =
      (seconds(wall) - seconds(schedule)) * 1000.0 * static_cast<double>(probes_at_once) / static_cast<double>(count);

  state.counters["servers"] = static_cast<double>(count);
  state.counters["silent"] = static_cast<double>(silent_count);
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["query_timeout_ms"] = static_cast<double>(timeout.count());
  state.counters["wall_s"] = seconds(wall);
  state.counters["schedule_s"] = seconds(schedule);
  state.counters["wall_per_schedule"] = schedule_ratio;
  state.counters["spread_s"] = seconds(spread);
  state.counters["master_ms"] = seconds(master_step) * 1000.0;
  state.counters["peak_probes"] = static_cast<double>(probes.peak.load());
  state.counters["peak_in_flight_servers"] = static_cast<double>(traffic.peak_in_flight.load());
  state.counters["vmhwm_mib"] = static_cast<double>(process_hwm_kib) / 1024.0;
  state.counters["sweep_hwm_extra_kib"] = static_cast<double>(sweep_extra_kib);

  std::printf(
      "sweep of %zu servers (%zu silent, query time-out %lld ms):\n"
      "  wall %.3f s; in-order 16-slot schedule %.3f s; wall/schedule %.3f (goal <= 1.05)\n"
      "  the work spread evenly over the slots %.3f s; overhead %.2f ms per probe; master step %.1f ms\n"
      "  outcomes %zu (answered %zu, not %zu); peak probes in flight %zu, at the servers %zu (goal <= %zu)\n"
      "  VmHWM %.1f MiB (resident %.1f MiB before the fakes, VmHWM %.1f MiB after setting them up);\n"
      "  sweep's own peak above the resident size %s%zu KiB\n",
      count, silent_count, static_cast<long long>(timeout.count()), seconds(wall), seconds(schedule), schedule_ratio,
      seconds(spread), overhead_per_probe_ms, seconds(master_step) * 1000.0, outcome_count, answered, not_answered,
      probes.peak.load(), traffic.peak_in_flight.load(), probes_at_once, static_cast<double>(process_hwm_kib) / 1024.0,
      static_cast<double>(rss_at_start_kib) / 1024.0, static_cast<double>(setup_hwm_kib) / 1024.0,
      hwm_reset ? "" : "(peak not reset) ", sweep_extra_kib);
  std::fflush(stdout);
}

BENCHMARK(BM_Sweep)
    ->ArgNames({"servers", "timeout_ms"})
    ->Args({500, 2500})
    ->Args({2000, 2500})
    ->Args({500, 500})
    ->Args({2000, 500})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
