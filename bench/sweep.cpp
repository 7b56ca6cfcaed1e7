// A whole server sweep (run_sweep: the master's list, then every endpoint
// probed with at most 16 probes in flight, then the sort and the
// de-duplication) against a loopback fake master that lists N loopback fake
// game servers. Each reply of a server is delayed 20 to 80 ms (uniform,
// seeded) and 5% of the servers, at seeded places in the list, never answer.
//
// A probe of an answering server waits for two replies (the status reply,
// then the getstatus reply), so it costs d_status + d_getstatus, about
// 2 × 50 ms; a probe of a silent server costs the query time-out T. The
// figure the sweep is measured against spreads that work over the 16 slots:
//
//   expected = ( Σ over answering servers (d_status + d_getstatus) + S × T ) / 16
//
// with the delays as drawn (their mean is printed; nominally 100 ms) and S
// the number of silent servers. The goal: wall time within 10% of it, and
// never more than 16 probes in flight. Also printed: the length of the best
// in-order schedule of the same probes on 16 slots with no overhead at all
// (it adds to `expected` the tail where fewer than 16 probes remain, mostly
// a silent probe started near the end: up to T more), how often that
// schedule meets the goal over 1000 other seeded places of the silent
// servers, the bound of any in-order 16-slot schedule (expected + 15/16 × T:
// the longest probe left running alone at the end), the master step's time,
// the peak number in flight and the memory high-water mark.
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

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <queue>
#include <random>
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

#include "core/discovery/protocol.hpp"
#include "core/servers/browse/sweep.hpp"
#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/fake_master.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::servers::browse::Registered;
using core::servers::browse::SweepChannel;
using core::servers::browse::SweepConfig;
using core::servers::browse::SweepEvent;
using tests::fakes::DatagramReply;
using tests::fakes::FakeGameServer;
using tests::fakes::FakeLoop;
using tests::fakes::FakeMaster;
using tests::fakes::FakeTraffic;

constexpr std::size_t probes_at_once = 16;
constexpr int shortest_delay_ms = 20;
constexpr int longest_delay_ms = 80;
constexpr std::size_t silent_percent = 5;
constexpr const char* master_key = "BenchKey";

// Raises the soft limit of open files to the hard limit; the soft limit after.
rlim_t raise_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return limit.rlim_cur;
}

// A "Vm...:  123 kB" line of /proc/self/status, in KiB; 0 when absent.
std::size_t status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  for (int lines = 0; lines < 200 && std::getline(status, line); ++lines) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
      return static_cast<std::size_t>(std::strtoull(line.c_str() + key.size() + 1, nullptr, 10));
    }
  }
  return 0;
}

// Sets VmHWM back to the present resident size; false where not allowed.
bool reset_high_water_mark() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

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

// The length of running these probe times in list order on `slots` slots,
// each probe starting as soon as a slot is free and costing nothing more.
std::chrono::milliseconds in_order_schedule(const std::vector<std::chrono::milliseconds>& times, std::size_t slots) {
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> free_at;
  for (std::size_t i = 0; i < slots; ++i) free_at.push(0);
  std::int64_t end = 0;
  for (const auto time : times) {
    const std::int64_t at = free_at.top();
    free_at.pop();
    free_at.push(at + time.count());
    end = std::max(end, at + time.count());
  }
  return std::chrono::milliseconds(end);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double seconds(std::chrono::milliseconds d) { return static_cast<double>(d.count()) / 1000.0; }

// Arguments: the number of servers, the query time-out in ms.
void BM_Sweep(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto timeout = std::chrono::milliseconds(state.range(1));
  const std::size_t silent_count = (count * silent_percent + 50) / 100;

  const rlim_t file_limit = raise_file_limit();
  if (file_limit < 2 * count + 256) {
    state.SkipWithError("the limit of open files is too low for two sockets per fake server");
    return;
  }

  const std::size_t rss_at_start_kib = status_kib("VmRSS");
  FakeLoop loop;
  FakeTraffic traffic;
  ProbeCount probes;

  // Which servers are silent: a seeded choice of places in the list.
  std::mt19937 random(static_cast<std::mt19937::result_type>(20261217 + count));
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), random);
  std::vector<bool> silent(count, false);
  for (std::size_t i = 0; i < silent_count; ++i) silent[order[i]] = true;

  std::uniform_int_distribution<int> delay(shortest_delay_ms, longest_delay_ms);
  const std::string status_request(core::discovery::gamespy_status_request());
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  std::vector<std::pair<std::string, std::uint16_t>> listed;
  std::vector<std::chrono::milliseconds> probe_times;
  std::chrono::milliseconds answering_work{0};
  servers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto server = std::make_unique<FakeGameServer>(loop, &traffic);
    const std::chrono::milliseconds status_delay(delay(random));
    const std::chrono::milliseconds getstatus_delay(delay(random));
    if (silent[i]) {
      server->on_query([&probes, status_request](std::string_view request) -> std::optional<DatagramReply> {
        if (request == status_request) probes.start();
        return std::nullopt;
      });
      server->silence_game();
      probe_times.push_back(timeout);
    } else {
      const std::string status = tests::fakes::backslash_pairs({{"gamename", "mohaa"},
                                                                {"numplayers", "2"},
                                                                {"maxplayers", "16"},
                                                                {"hostport", std::to_string(server->game_port())}}) +
                                 "\\final\\";
      server->on_query(
          [&probes, status_request, status, status_delay](std::string_view request) -> std::optional<DatagramReply> {
            if (request != status_request) return std::nullopt;
            probes.start();
            return DatagramReply{status, status_delay};
          });
      server->set_getstatus("\\sv_hostname\\Bench\\mapname\\dm/mohdm1\\version\\1.11",
                            {"0 40 \"One\"", "3 55 \"Two\""}, getstatus_delay);
      probe_times.push_back(status_delay + getstatus_delay);
      answering_work += status_delay + getstatus_delay;
    }
    listed.emplace_back("127.0.0.1", server->query_port());
    servers.push_back(std::move(server));
  }

  FakeMaster master(loop, master_key);
  tests::fakes::MasterScript script;
  script.reply = tests::fakes::master_list(listed);
  master.script(script);

  SweepConfig config;
  config.game = records::TargetGame::AlliedAssault;
  config.master_host = "127.0.0.1";
  config.master_port = master.port();
  config.master_key = master_key;
  config.master_timeout = 5000ms;
  config.query_timeout = timeout;
  config.retry_delays = {10ms, 30ms};
  config.concurrency = probes_at_once;

  const std::size_t answering_count = count - silent_count;
  const auto slots = static_cast<long long>(probes_at_once);
  const std::chrono::milliseconds expected =
      (answering_work + static_cast<long long>(silent_count) * timeout) / slots;
  const std::chrono::milliseconds schedule = in_order_schedule(probe_times, probes_at_once);
  const std::chrono::milliseconds longest = std::max(timeout, std::chrono::milliseconds(2 * longest_delay_ms));
  const std::chrono::milliseconds bound =
      expected + longest * (slots - 1) / slots;
  std::size_t last_silent_place = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (silent[i]) last_silent_place = i + 1;
  }
  // How the in-order schedule compares with `expected` over other seeded
  // places of the silent servers (same delays, no network): how often even a
  // sweep with no overhead at all would meet the goal.
  constexpr int placements = 1000;
  int placements_within_goal = 0;
  double worst_placement = 0.0;
  {
    std::mt19937 shuffler(1);
    std::vector<std::chrono::milliseconds> answering_times;
    for (std::size_t i = 0; i < count; ++i) {
      if (!silent[i]) answering_times.push_back(probe_times[i]);
    }
    std::vector<bool> places(count, false);
    std::fill(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(silent_count), true);
    std::vector<std::chrono::milliseconds> times(count);
    for (int p = 0; p < placements; ++p) {
      std::shuffle(places.begin(), places.end(), shuffler);
      std::size_t next = 0;
      for (std::size_t i = 0; i < count; ++i) times[i] = places[i] ? timeout : answering_times[next++];
      const double placement_ratio = seconds(in_order_schedule(times, probes_at_once)) / seconds(expected);
      if (placement_ratio <= 1.10) ++placements_within_goal;
      worst_placement = std::max(worst_placement, placement_ratio);
    }
  }
  const double mean_probe_ms =
      answering_count == 0 ? 0.0 : static_cast<double>(answering_work.count()) / static_cast<double>(answering_count);

  const std::size_t setup_hwm_kib = status_kib("VmHWM");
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
    rss_before_kib = status_kib("VmRSS");
    hwm_reset = reset_high_water_mark();

    asio::io_context context;
    SweepChannel channel(context, core::servers::browse::kSweepEventCapacity);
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

  const std::size_t sweep_hwm_kib = status_kib("VmHWM");
  const std::size_t process_hwm_kib = std::max(setup_hwm_kib, sweep_hwm_kib);
  const std::size_t sweep_extra_kib =
      hwm_reset && sweep_hwm_kib > rss_before_kib ? sweep_hwm_kib - rss_before_kib : 0;
  const double ratio = seconds(wall) / seconds(expected);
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
  state.counters["expected_s"] = seconds(expected);
  state.counters["wall_per_expected"] = ratio;
  state.counters["schedule_s"] = seconds(schedule);
  state.counters["bound_s"] = seconds(bound);
  state.counters["wall_per_schedule"] = schedule_ratio;
  state.counters["master_ms"] = seconds(master_step) * 1000.0;
  state.counters["peak_probes"] = static_cast<double>(probes.peak.load());
  state.counters["peak_in_flight_servers"] = static_cast<double>(traffic.peak_in_flight.load());
  state.counters["schedule_within_goal_pct"] = 100.0 * placements_within_goal / placements;
  state.counters["vmhwm_mib"] = static_cast<double>(process_hwm_kib) / 1024.0;
  state.counters["sweep_hwm_extra_kib"] = static_cast<double>(sweep_extra_kib);

  std::printf(
      "sweep of %zu servers (%zu silent, query time-out %lld ms, mean probe of an answering server %.1f ms):\n"
      "  wall %.3f s; expected %.3f s = (%lld ms of replies + %zu x %lld ms) / %zu; wall/expected %.3f (goal <= 1.10)\n"
      "  in-order schedule %.3f s; wall/schedule %.3f; bound of any in-order schedule %.3f s\n"
      "  overhead %.2f ms per probe; master step %.1f ms\n"
      "  last silent server at place %zu of %zu; over %d other placements of the silent servers the in-order\n"
      "  schedule is within 10%% of expected in %d (worst schedule/expected %.3f)\n"
      "  outcomes %zu (answered %zu, not %zu); peak probes in flight %zu, at the servers %zu (goal <= %zu)\n"
      "  VmHWM %.1f MiB (resident %.1f MiB before the fakes, VmHWM %.1f MiB after setting them up);\n"
      "  sweep's own peak above the resident size %s%zu KiB\n",
      count, silent_count, static_cast<long long>(timeout.count()), mean_probe_ms, seconds(wall), seconds(expected),
      static_cast<long long>(answering_work.count()), silent_count, static_cast<long long>(timeout.count()),
      probes_at_once, ratio, seconds(schedule), schedule_ratio, seconds(bound), overhead_per_probe_ms,
      seconds(master_step) * 1000.0, last_silent_place, count, placements, placements_within_goal, worst_placement,
      outcome_count, answered, not_answered, probes.peak.load(), traffic.peak_in_flight.load(), probes_at_once,
      static_cast<double>(process_hwm_kib) / 1024.0, static_cast<double>(rss_at_start_kib) / 1024.0,
      static_cast<double>(setup_hwm_kib) / 1024.0, hwm_reset ? "" : "(peak not reset) ", sweep_extra_kib);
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
