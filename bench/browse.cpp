// The whole browse (browse_servers: the session's map index, the master's
// list, the sweep with at most 16 probes in flight, each answer committed to
// the live list and sent as a progress message in JSON, then the final rows,
// the remembered list and the answer) against a loopback fake master that
// lists N loopback fake game servers. Each reply of a server is delayed 20 to
// 80 ms (uniform, seeded); in the silent cases 5% of the servers, at seeded
// places in the list, never answer.
//
// The fakes run in a child process, so that the wall time, the CPU time and
// the memory printed are the browse's own, not the fakes'. The child's own
// CPU time during the browse is printed beside them.
//
// The browse is measured against the best in-order schedule of the same
// fixture: 16 slots, the servers taken in list order, each occupying a slot
// for its two reply delays, or for the 2.5 s query limit when it is silent
// (a resent request does not lengthen that), with no cost of its own.
// Goals: wall time <= 1.05 of that schedule, CPU time <= 5% of the wall
// time, never more than 16 probes in flight.
//
// In flight: a probe holds one UDP socket at a time (its status exchange's,
// then its getstatus exchange's), and a second while a request it resent is
// out (the resend goes from a socket of its own, so that a late reply is
// timed from the send it answers). So the peak of UDP sockets open at once
// in the browse's process is at most twice the probes in flight: the goal is
// 2 x 16 sockets, and 16 when no server is silent (nothing is resent). This
// program's socket() and close() count them on their way to the kernel. Also printed:
// the peak of probes not yet shown, each counted from the moment a probe's first
// status request reaches its server (the child notes the time) until its
// progress message has been sent (the browse notes the time), both on the
// system's monotonic clock: above 16 when the progress falls behind the
// sweep.
//
// Memory: the browse's process's high-water mark (VmHWM), reset just before
// the browse where the kernel allows it, less its resident size before.
//
// The browse runs as the program runs it, on the command runtime's one sweep
// thread; BENCH_WORKERS=N runs it on a pool of N threads instead (the
// program's workers are one per processor, from 2 to 8).
//
// BM_BrowseInvoke runs the same browse the whole way a caller of
// quillmar-invoke meets it: the tool in a process of its own (a home of its
// own, the fake master in its settings), the command through the dispatcher
// on the headless shell, each progress message written as JSON, sent on the
// page's channel, handed to the shell's main thread and printed as one
// line on a pipe this program reads. Its wall time runs from the tool's start
// to its answer's line, its CPU time is the tool's whole process (start-up
// and exit included); the peak of probes not yet shown counts up to each
// progress line's arrival here. Beside them: how often the tool's threads
// slept and were preempted, and what one wake-up by a datagram costs this
// machine just after (bench/wake_cost.hpp). The tool's CPU follows those
// two far more than its own work, and the second moves with the machine's
// state from one minute to the next.
//
// BENCH_INVOKE_WRAPPER="valgrind --tool=callgrind" (words split at spaces)
// runs the tool under that command, for a profile;
// BENCH_INVOKE_TOOL=PATH runs another build of the tool (an earlier one, to
// compare the two under the same load).
//
//   build/bench/bench_browse
//   build/bench/bench_browse --benchmark_filter=servers:5000/silent_pct:5
//   build/bench/bench_browse --benchmark_filter=BM_BrowseInvoke
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "app/servers/browse/browse_servers.hpp"
#include "bench/sweep_fixture.hpp"
#include "bench/wake_cost.hpp"
#include "core/discovery/client.hpp"
#include "core/discovery/protocol.hpp"
#include "host/profile.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/fake_loop.hpp"
#include "tests/fakes/fake_master.hpp"
#include "tests/fakes/temp_folder.hpp"

// UDP sockets open at once in this process.
namespace udp_sockets {
constexpr int tracked = 1 << 16;
std::atomic<bool> is_udp[tracked];
std::atomic<int> open{0};
std::atomic<int> peak{0};
}  // namespace udp_sockets

extern "C" int socket(int domain, int type, int protocol) noexcept {
  const int fd = static_cast<int>(::syscall(SYS_socket, domain, type, protocol));
  if (fd >= 0 && fd < udp_sockets::tracked && (type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) == SOCK_DGRAM) {
    udp_sockets::is_udp[fd] = true;
    const int now = ++udp_sockets::open;
    int seen = udp_sockets::peak.load();
    while (now > seen && !udp_sockets::peak.compare_exchange_weak(seen, now)) {
    }
  }
  return fd;
}

extern "C" int close(int fd) {
  if (fd >= 0 && fd < udp_sockets::tracked && udp_sockets::is_udp[fd].exchange(false)) --udp_sockets::open;
  return static_cast<int>(::syscall(SYS_close, fd));
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::FixtureServer;
using tests::fakes::DatagramReply;

constexpr const char* master_key = "BenchKey";

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The child: the fake master and servers. Sends the master's port once all
// listen; waits for one byte (the browse starts); serves until the control
// pipe closes; then sends each server's first status request time (0: none)
// and its own CPU time since the start byte, in microseconds.
[[noreturn]] void run_fakes(const std::vector<FixtureServer>& fixture, int report, int control) {
  tests::fakes::FakeLoop loop;
  const std::size_t count = fixture.size();
  auto first_request = std::make_unique<std::atomic<std::int64_t>[]>(count);
  const std::string status_request(core::discovery::gamespy_status_request());
  std::vector<std::unique_ptr<tests::fakes::FakeGameServer>> servers;
  std::vector<std::pair<std::string, std::uint16_t>> listed;
  servers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto server = std::make_unique<tests::fakes::FakeGameServer>(loop);
    // Runs repeat the browse faster than a real server's allowance refills.
    server->set_allowance(tests::fakes::unlimited_allowance);
    std::atomic<std::int64_t>* noted = &first_request[i];
    noted->store(0);
    const auto note = [noted] {
      std::int64_t none = 0;
      noted->compare_exchange_strong(none, now_ns());
    };
    if (fixture[i].silent) {
      server->on_query([note, status_request](std::string_view request) -> std::optional<DatagramReply> {
        if (request == status_request) note();
        return std::nullopt;
      });
      server->silence_game();
    } else {
      const std::string name = "Bench server " + std::to_string(i);
      const std::string status = tests::fakes::backslash_pairs({{"hostname", name},
                                                                {"gamename", "mohaa"},
                                                                {"gametype", "Team-Match"},
                                                                {"mapname", "dm/mohdm" + std::to_string(i % 7 + 1)},
                                                                {"numplayers", std::to_string(i % 9)},
                                                                {"maxplayers", "32"},
                                                                {"hostport", std::to_string(server->game_port())}}) +
                                 "\\final\\";
      const auto delay = fixture[i].status_delay;
      server->on_query([note, status_request, status, delay](std::string_view request) -> std::optional<DatagramReply> {
        if (request != status_request) return std::nullopt;
        note();
        return DatagramReply{status, delay};
      });
      std::vector<std::string> players;
      for (std::size_t p = 0; p < i % 9; ++p) {
        players.push_back(std::to_string(p * 7) + " " + std::to_string(30 + p) + " \"Player " + std::to_string(p) +
                          "\"");
      }
      server->set_getstatus("\\sv_hostname\\" + name + "\\mapname\\dm/mohdm" + std::to_string(i % 7 + 1) +
                                "\\version\\1.11\\g_gametype\\2\\sv_maxclients\\32",
                            players, fixture[i].getstatus_delay);
    }
    listed.emplace_back("127.0.0.1", server->query_port());
    servers.push_back(std::move(server));
  }
  tests::fakes::FakeMaster master(loop, master_key);
  tests::fakes::MasterScript script;
  script.reply = tests::fakes::master_list(listed);
  master.script(script);

  const std::uint16_t port = master.port();
  if (!write_all(report, &port, sizeof port)) ::_exit(1);
  char go = 0;
  if (!read_all(control, &go, 1)) ::_exit(1);
  const auto cpu_at_start = bench::cpu_time();
  char ignored[64];
  while (::read(control, ignored, sizeof ignored) > 0) {
  }
  const std::int64_t cpu_us = (bench::cpu_time() - cpu_at_start).count();
  std::vector<std::int64_t> times(count);
  for (std::size_t i = 0; i < count; ++i) times[i] = first_request[i].load();
  const bool sent =
      write_all(report, times.data(), times.size() * sizeof(std::int64_t)) && write_all(report, &cpu_us, sizeof cpu_us);
  // The fakes are not taken down one by one: the process ends here.
  ::_exit(sent ? 0 : 1);
}

// The child process of the fakes, seen from the browse's side.
class Fakes {
 public:
  explicit Fakes(const std::vector<FixtureServer>& fixture) : count_(fixture.size()) {
    int report[2];
    int control[2];
    if (::pipe(report) != 0) return;
    if (::pipe(control) != 0) {
      ::close(report[0]);
      ::close(report[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(control[1]);
      run_fakes(fixture, report[1], control[0]);
    }
    ::close(report[1]);
    ::close(control[0]);
    report_ = report[0];
    control_ = control[1];
    if (pid_ < 0 || !read_all(report_, &port_, sizeof port_)) port_ = 0;
  }
  ~Fakes() {
    finish();
    if (report_ >= 0) ::close(report_);
  }
  Fakes(const Fakes&) = delete;
  Fakes& operator=(const Fakes&) = delete;

  // The master's port; 0 when the fakes did not start.
  std::uint16_t master_port() const { return port_; }
  void start() {
    const char go = 1;
    write_all(control_, &go, 1);
  }
  // Ends the child; false when its report did not arrive.
  bool finish() {
    if (control_ < 0) return !first_request_.empty();
    ::close(control_);
    control_ = -1;
    first_request_.assign(count_, 0);
    bool reported = read_all(report_, first_request_.data(), count_ * sizeof(std::int64_t));
    std::int64_t cpu_us = 0;
    reported = reported && read_all(report_, &cpu_us, sizeof cpu_us);
    cpu_ = std::chrono::microseconds(cpu_us);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reported = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!reported) first_request_.clear();
    return reported;
  }
  const std::vector<std::int64_t>& first_requests() const { return first_request_; }
  std::chrono::microseconds cpu() const { return cpu_; }

 private:
  std::size_t count_;
  pid_t pid_ = -1;
  int report_ = -1;
  int control_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::int64_t> first_request_;
  std::chrono::microseconds cpu_{0};
};

// The most probes between their start and their progress message: starts and ends merged in time order
// (an end before a start at the same instant).
std::size_t peak_unshown(std::vector<std::int64_t> starts, std::vector<std::int64_t> ends) {
  std::erase(starts, 0);
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  std::size_t peak = 0;
  std::size_t now = 0;
  std::size_t s = 0;
  std::size_t e = 0;
  while (s < starts.size()) {
    if (e < ends.size() && ends[e] <= starts[s]) {
      if (now > 0) --now;
      ++e;
    } else {
      peak = std::max(peak, ++now);
      ++s;
    }
  }
  return peak;
}

std::size_t worker_count() {
  if (const char* asked = std::getenv("BENCH_WORKERS"); asked && std::atoi(asked) > 0) {
    return static_cast<std::size_t>(std::atoi(asked));
  }
  return 1;
}

// Arguments: the number of servers, the percentage of silent servers.
void BM_Browse(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto silent_percent = static_cast<std::size_t>(state.range(1));
  const std::chrono::milliseconds timeout = core::discovery::query_timeout;
  const auto fixture = bench::make_fixture(count, silent_percent, static_cast<std::uint32_t>(20261217 + count));
  const std::size_t silent_count =
      static_cast<std::size_t>(std::count_if(fixture.begin(), fixture.end(), [](const auto& s) { return s.silent; }));
  const std::chrono::milliseconds schedule = bench::fixture_schedule(fixture, timeout);

  if (bench::raise_file_limit() < 2 * count + 256) {
    state.SkipWithError("the limit of open files is too low for two sockets per fake server");
    return;
  }
  Fakes fakes(fixture);
  if (fakes.master_port() == 0) {
    state.SkipWithError("the fakes did not start");
    return;
  }

  fakes::TempFolder game;
  fakes::TempFolder data;
  session_tests::write_allied_assault_folder(game);
  const host::HostProfile profile = host::windows_profile(std::nullopt);
  const auto reborn = session_tests::reborn_packages();
  app::servers::ServerListState list;
  app::servers::RememberedServers remembered{data.path() / "remembered-servers.json"};

  core::servers::browse::SweepConfig sweep;
  sweep.master.host = "127.0.0.1";
  sweep.master.port = fakes.master_port();
  sweep.master.key = master_key;

  std::mutex lock;
  std::vector<std::int64_t> progress_at;
  progress_at.reserve(count + 1);
  std::size_t progress_bytes = 0;
  std::optional<std::string> failure;
  std::size_t rows = 0;
  std::size_t answered = 0;
  Clock::duration wall{};
  std::chrono::microseconds cpu{0};
  std::size_t rss_before_kib = 0;
  bool hwm_reset = false;
  std::size_t hwm_kib = 0;
  std::size_t in_flight = 0;
  for (auto _ : state) {
    app::servers::browse::BrowseCall call{
        .session = {game.path().string(), records::EngineChoice::Original, records::TargetGame::AlliedAssault},
        .background = false,
        .send_progress =
            [&](std::string json) {
              const std::int64_t at = now_ns();
              std::lock_guard guard(lock);
              progress_at.push_back(at);
              progress_bytes += json.size();
            },
        .state = list,
        .remembered = remembered,
        .sweep = sweep,
        .context = {profile, reborn},
        .report = {},
    };
    rss_before_kib = bench::status_kib("VmRSS");
    hwm_reset = bench::reset_high_water_mark();
    udp_sockets::peak = udp_sockets::open.load();
    fakes.start();
    const auto cpu_at_start = bench::cpu_time();
    const auto started = Clock::now();
    {
      asio::thread_pool pool(worker_count());
      auto future = asio::co_spawn(pool, app::servers::browse::browse_servers(std::move(call)), asio::use_future);
      auto answer = future.get();
      wall = Clock::now() - started;
      cpu = bench::cpu_time() - cpu_at_start;
      in_flight = static_cast<std::size_t>(udp_sockets::peak.load());
      hwm_kib = bench::status_kib("VmHWM");
      if (answer) {
        rows = answer->servers.size();
        answered = answer->summary.getstatus_reachable;
      } else {
        failure = answer.error().detail;
      }
      pool.join();
    }
  }
  const bool reported = fakes.finish();
  if (failure) {
    state.SkipWithError(("the browse failed: " + *failure).c_str());
    return;
  }

  // The first message is the master's count; each later one ends a probe.
  std::vector<std::int64_t> ends;
  if (!progress_at.empty()) ends.assign(progress_at.begin() + 1, progress_at.end());
  const std::size_t unshown = reported ? peak_unshown(fakes.first_requests(), ends) : 0;
  const double ratio = bench::seconds(wall) / bench::seconds(schedule);
  const double cpu_share = bench::seconds(cpu) / bench::seconds(wall);
  const std::size_t browse_extra_kib = hwm_reset && hwm_kib > rss_before_kib ? hwm_kib - rss_before_kib : 0;

  state.counters["servers"] = static_cast<double>(count);
  state.counters["silent"] = static_cast<double>(silent_count);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["wall_s"] = bench::seconds(wall);
  state.counters["cpu_s"] = bench::seconds(cpu);
  state.counters["cpu_per_wall"] = cpu_share;
  state.counters["schedule_s"] = bench::seconds(schedule);
  state.counters["wall_per_schedule"] = ratio;
  state.counters["peak_in_flight"] = static_cast<double>(in_flight);
  state.counters["peak_unshown"] = static_cast<double>(unshown);
  state.counters["vmhwm_mib"] = static_cast<double>(hwm_kib) / 1024.0;
  state.counters["browse_hwm_extra_kib"] = static_cast<double>(browse_extra_kib);

  std::printf(
      "browse of %zu servers (%zu silent, query limit %lld ms):\n"
      "  wall %.3f s; in-order 16-slot schedule %.3f s; wall/schedule %.3f (goal <= 1.05)\n"
      "  CPU %.3f s = %.1f%% of wall (goal <= 5%%); the fakes' CPU meanwhile %.3f s\n"
      "  rows %zu, answered %zu (expected %zu); progress messages %zu, %zu bytes\n"
      "  peak of UDP sockets open %zu (goal <= %zu); peak of probes not yet shown %s%zu\n"
      "  VmHWM %.1f MiB; the browse's peak above the resident size before it %s%zu KiB\n",
      count, silent_count, static_cast<long long>(timeout.count()), bench::seconds(wall), bench::seconds(schedule),
      ratio, bench::seconds(cpu), 100.0 * cpu_share, bench::seconds(fakes.cpu()), rows, answered, count - silent_count,
      progress_at.size(), progress_bytes, in_flight,
      silent_count == 0 ? bench::probes_at_once : 2 * bench::probes_at_once, reported ? "" : "(fakes' report lost) ",
      unshown, static_cast<double>(hwm_kib) / 1024.0, hwm_reset ? "" : "(peak not reset) ", browse_extra_kib);
  std::fflush(stdout);
}

BENCHMARK(BM_Browse)
    ->ArgNames({"servers", "silent_pct"})
    ->Args({500, 0})
    ->Args({500, 5})
    ->Args({2000, 0})
    ->Args({2000, 5})
    ->Args({5000, 0})
    ->Args({5000, 5})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

#ifdef QUILLMAR_INVOKE_TOOL
// The environment of the tool: this one's, with a home of its own.
std::vector<std::string> tool_environment(const std::filesystem::path& home) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("HOME=") || text.starts_with("XDG_")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("HOME=" + home.string());
  return environment;
}

// Arguments: the number of servers, the percentage of silent servers.
void BM_BrowseInvoke(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto silent_percent = static_cast<std::size_t>(state.range(1));
  const std::chrono::milliseconds timeout = core::discovery::query_timeout;
  const auto fixture = bench::make_fixture(count, silent_percent, static_cast<std::uint32_t>(20261217 + count));
  const std::size_t silent_count =
      static_cast<std::size_t>(std::count_if(fixture.begin(), fixture.end(), [](const auto& s) { return s.silent; }));
  const std::chrono::milliseconds schedule = bench::fixture_schedule(fixture, timeout);

  if (bench::raise_file_limit() < 2 * count + 256) {
    state.SkipWithError("the limit of open files is too low for two sockets per fake server");
    return;
  }
  Fakes fakes(fixture);
  if (fakes.master_port() == 0) {
    state.SkipWithError("the fakes did not start");
    return;
  }

  // The game folder as the tool's tests have it: the original programs'
  // files and the open-source engine beside them, one map present.
  fakes::TempFolder game;
  fakes::TempFolder home;
  game.write("MOHAA.exe", "not a known build");
  game.write("openmohaa", "engine");
  game.write("main/maps/dm/mohdm1.bsp", session_tests::bsp(1));
  const std::string folder = game.path().string();
  if (folder.find_first_of("\"\\") != std::string::npos) {
    state.SkipWithError("the temporary folder's path needs escaping in JSON");
    return;
  }

  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("BENCH_INVOKE_WRAPPER")) {
    std::string_view rest(wrapper);
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      if (space != 0) words.emplace_back(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  const char* other_tool = std::getenv("BENCH_INVOKE_TOOL");
  words.insert(words.end(), {other_tool != nullptr ? other_tool : QUILLMAR_INVOKE_TOOL, "--setting",
                             "master.address=127.0.0.1:" + std::to_string(fakes.master_port()), "--setting",
                             std::string("master.key.mohaa=") + master_key, "browse_servers",
                             "{\"session\":{\"path\":\"" + folder +
                                 "\",\"engine\":\"openmohaa\",\"game\":\"allied_assault\"},"
                                 "\"onProgress\":{\"__channel\":\"progress\"}}"});
  const std::vector<std::string> environment = tool_environment(home.path());

  std::vector<std::int64_t> progress_at;
  progress_at.reserve(count + 1);
  std::size_t progress_bytes = 0;
  std::size_t rows = 0;
  std::size_t lines = 0;
  std::optional<std::string> failure;
  Clock::duration wall{};
  std::chrono::microseconds cpu{0};
  std::chrono::microseconds user_cpu{0};
  long max_rss_kib = 0;
  long sleeps = 0;
  long preemptions = 0;
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) {
      failure = "no pipe for the tool's output";
      break;
    }
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    fakes.start();
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      if (std::getenv("BENCH_INVOKE_WRAPPER") == nullptr) ::dup2(null, STDERR_FILENO);
      ::close_range(3, ~0U, 0);
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
      ::close(out[0]);
      failure = "the tool did not start";
      break;
    }
    // Whole lines as they arrive; each progress line is timed on its arrival.
    std::string pending;
    std::string last;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const std::int64_t at = now_ns();
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t begin = 0;
      for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string_view line(pending.data() + begin, end - begin);
        ++lines;
        if (line.starts_with("{\"channel\":\"progress\"")) {
          progress_at.push_back(at);
          progress_bytes += line.size() + 1;
          if (line.find("\"row\":{") != std::string_view::npos) ++rows;
        } else {
          last.assign(line);
          if (line.starts_with("{\"resolve\"")) wall = Clock::now() - started;
        }
      }
      pending.erase(0, begin);
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto as_us = [](const timeval& t) {
      return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    user_cpu = as_us(usage.ru_utime);
    cpu = user_cpu + as_us(usage.ru_stime);
    max_rss_kib = usage.ru_maxrss;
    sleeps = usage.ru_nvcsw;
    preemptions = usage.ru_nivcsw;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !last.starts_with("{\"resolve\"")) {
      failure = "the tool ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                ", last line " + last.substr(0, 300);
    }
  }
  const bool reported = fakes.finish();
  if (failure) {
    state.SkipWithError(("the browse failed: " + *failure).c_str());
    return;
  }

  std::vector<std::int64_t> ends;
  if (!progress_at.empty()) ends.assign(progress_at.begin() + 1, progress_at.end());
  const std::size_t unshown = reported ? peak_unshown(fakes.first_requests(), ends) : 0;
  const double ratio = bench::seconds(wall) / bench::seconds(schedule);
  const double cpu_share = bench::seconds(cpu) / bench::seconds(wall);
  const std::optional<double> wake_us = bench::wake_up_cost();
  const std::string wake_text = wake_us ? std::to_string(static_cast<int>(*wake_us + 0.5)) + " us" : "not measured";
  const double switches_per_server = static_cast<double>(sleeps + preemptions) / static_cast<double>(count);

  state.counters["servers"] = static_cast<double>(count);
  state.counters["silent"] = static_cast<double>(silent_count);
  state.counters["rows_streamed"] = static_cast<double>(rows);
  state.counters["switches_per_server"] = switches_per_server;
  if (wake_us) state.counters["wake_up_us"] = *wake_us;
  state.counters["wall_s"] = bench::seconds(wall);
  state.counters["cpu_s"] = bench::seconds(cpu);
  state.counters["user_cpu_s"] = bench::seconds(user_cpu);
  state.counters["cpu_per_wall"] = cpu_share;
  state.counters["schedule_s"] = bench::seconds(schedule);
  state.counters["wall_per_schedule"] = ratio;
  state.counters["peak_unshown"] = static_cast<double>(unshown);
  state.counters["tool_maxrss_mib"] = static_cast<double>(max_rss_kib) / 1024.0;

  std::printf(
      "browse of %zu servers through quillmar-invoke (%zu silent, query limit %lld ms):\n"
      "  wall %.3f s; in-order 16-slot schedule %.3f s; wall/schedule %.3f (goal <= 1.05)\n"
      "  the tool's CPU %.3f s = %.1f%% of wall (goal <= 5%%), %.3f s of it in user space;\n"
      "  the fakes' CPU meanwhile %.3f s\n"
      "  lines %zu, progress lines %zu (%zu with a row, expected %zu), %zu bytes\n"
      "  peak of probes not yet shown %s%zu; the tool's peak resident size %.1f MiB\n"
      "  the tool's threads gave up their processor %ld times and were preempted %ld times (%.1f a server);\n"
      "  this machine's CPU for one wake-up by a datagram, just after: %s\n",
      count, silent_count, static_cast<long long>(timeout.count()), bench::seconds(wall), bench::seconds(schedule),
      ratio, bench::seconds(cpu), 100.0 * cpu_share, bench::seconds(user_cpu), bench::seconds(fakes.cpu()), lines,
      progress_at.size(), rows, count - silent_count, progress_bytes, reported ? "" : "(fakes' report lost) ", unshown,
      static_cast<double>(max_rss_kib) / 1024.0, sleeps, preemptions, switches_per_server, wake_text.c_str());
  std::fflush(stdout);
}

BENCHMARK(BM_BrowseInvoke)
    ->ArgNames({"servers", "silent_pct"})
    ->Args({500, 0})
    ->Args({500, 5})
    ->Args({2000, 0})
    ->Args({2000, 5})
    ->Args({5000, 0})
    ->Args({5000, 5})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
