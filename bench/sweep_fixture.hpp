// What the sweep and browse benchmarks share: the fixture of N game servers
// (seeded reply delays and silent places), the best in-order schedule of its
// probes on the sweep's slots, and the process measures (open-file limit,
// memory high-water mark, CPU time).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::size_t probes_at_once = 16;
inline constexpr int shortest_delay_ms = 20;
inline constexpr int longest_delay_ms = 80;

// One fake game server: silent (it never answers), or answering its status
// and getstatus requests after these delays.
struct FixtureServer {
  bool silent = false;
  std::chrono::milliseconds status_delay{0};
  std::chrono::milliseconds getstatus_delay{0};
};

// `count` servers, `silent_percent` of them (rounded) silent at seeded places
// in the list, every reply delayed 20 to 80 ms (uniform, seeded).
inline std::vector<FixtureServer> make_fixture(std::size_t count, std::size_t silent_percent, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), random);
  const std::size_t silent_count = (count * silent_percent + 50) / 100;
  std::vector<FixtureServer> servers(count);
  for (std::size_t i = 0; i < silent_count; ++i) servers[order[i]].silent = true;
  std::uniform_int_distribution<int> delay(shortest_delay_ms, longest_delay_ms);
  for (auto& server : servers) {
    server.status_delay = std::chrono::milliseconds(delay(random));
    server.getstatus_delay = std::chrono::milliseconds(delay(random));
  }
  return servers;
}

// What one probe of the server costs at the least: its two reply delays, or
// the query's time-out when it is silent (a resent request does not lengthen
// it).
inline std::chrono::milliseconds probe_time(const FixtureServer& server, std::chrono::milliseconds timeout) {
  return server.silent ? timeout : server.status_delay + server.getstatus_delay;
}

// The length of running these probe times in list order on `slots` slots,
// each probe starting as soon as a slot is free and costing nothing more.
inline std::chrono::milliseconds in_order_schedule(const std::vector<std::chrono::milliseconds>& times,
                                                   std::size_t slots) {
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

inline std::chrono::milliseconds fixture_schedule(const std::vector<FixtureServer>& servers,
                                                  std::chrono::milliseconds timeout) {
  std::vector<std::chrono::milliseconds> times;
  times.reserve(servers.size());
  for (const auto& server : servers) times.push_back(probe_time(server, timeout));
  return in_order_schedule(times, probes_at_once);
}

// Raises the soft limit of open files to the hard limit; the soft limit after.
inline rlim_t raise_file_limit() {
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
inline std::size_t status_kib(std::string_view key) {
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
inline bool reset_high_water_mark() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// User plus system CPU time of this process (`who` RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
inline std::chrono::microseconds cpu_time(int who = RUSAGE_SELF) {
  rusage usage{};
  if (getrusage(who, &usage) != 0) return {};
  const auto as_us = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return as_us(usage.ru_utime) + as_us(usage.ru_stime);
}

template <class Rep, class Period>
double seconds(std::chrono::duration<Rep, Period> d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace bench
