// The self-update's download and signature check of a 128 MiB package from
// a loopback HTTPS server (tests/programs/update_server.cpp, in a process of
// its own), through the real updater (host/update: host/http, streamed into
// a staging file with its running BLAKE2b-512, minisign's prehashed check),
// beside the same address fetched by `curl -s -o /dev/null` alone and by
// curl followed by `minisign -Vm` on the same file.
//
// Goals: our time <= 1/0.95 x curl's alone; the growth of our process's
// peak memory (VmHWM, reset before each run where the kernel allows it,
// less the resident size before) under 16 MiB whatever the package's size.
//
//   build/bench/bench_self_update
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "host/update/updater.hpp"
#include "tests/fakes/minisign_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

// Runs three timed loops against one shared Fixture, which the first call to fixture() builds:
// keys, then the package and its signature, then a child process that reports its address over a
// pipe. A failure on the way is kept as text in the Fixture, and each benchmark checks it before
// its loop and skips itself. BM_Updater works inside this process, so its memory can be read from
// /proc, while the two curl benchmarks run shell commands.
extern char** environ;

namespace {

constexpr std::size_t package_size = 128u * 1024 * 1024;
constexpr const char* platform = "linux-x86_64";

// Kilobytes of a /proc/self/status line ("VmHWM", "VmRSS").
long status_kb(const char* key) {
  // Matches the key as a line prefix and skips the colon after it; strtol then passes over the
  // blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120. A missing key gives -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::string(key).size() + 1, nullptr, 10);
  }
  return -1;
}

// Needed because building the Fixture holds the whole package in memory: without a reset, VmHWM
// would still show that peak of over 128 MiB. A failed write is ignored, and the older peak then
// stays.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Fixture {
  fakes::TempFolder folder;
  fakes::MinisignKeys keys;
  std::string package_file;
  std::string signature;  // the manifest's form: base64 of the .minisig
  std::string base;
  // The -1 values let the destructor run correctly when the constructor returns before a server is
  // started.
  pid_t server = -1;
  int server_input = -1;
  std::string problem;

  Fixture() {
    if (!keys.ok()) {
      problem = keys.problem();
      return;
    }
    const auto served = folder.folder("served");
    package_file = (served / "quillmar").string();
    {
      // The fixed seed gives the same bytes in every run. The block frees the 128 MiB string
      // before signing, and the temporary stream closes at the end of its statement, so the file
      // is complete when sign_file reads it.
      std::mt19937_64 random(7);
      std::string bytes(package_size, '\0');
      for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
      }
      std::ofstream(package_file, std::ios::binary) << bytes;
    }
    // The signed text names the same version and platform as the release filled in by BM_Updater;
    // keep the two in step.
    auto minisig = keys.sign_file(package_file, std::string("quillmar 0.9.0 ") + platform);
    if (!minisig) {
      problem = "minisign could not sign the package";
      return;
    }
    signature = fakes::base64(*minisig);
    start_server(served.string());
  }
  ~Fixture() {
    // Closing the pipe gives the child end of input on its stdin. This has to precede waitpid,
    // which blocks until the child exits.
    if (server_input >= 0) ::close(server_input);
    if (server > 0) ::waitpid(server, nullptr, 0);
  }

  void start_server(const std::string& served) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the parent's pipe ends: holding the write end of its own stdin, it
    // would never see end of input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(QUILLMAR_FAKE_UPDATE_SERVER), const_cast<char*>(served.c_str()), nullptr};
    if (posix_spawn(&server, argv[0], &actions, nullptr, argv, environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    server_input = in[1];
    // The first line the child prints becomes the base address. With the parent's copy of the
    // write end closed, a child that failed to start or exited early ends the read, leaving base
    // empty.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') base.push_back(c);
    ::close(out[0]);
    if (base.empty()) problem = "fake-update-server did not start";
  }

  std::string ca_file() const { return (folder / "served" / "ca.pem").string(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Updater(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  host::update::UpdaterSettings settings;
  settings.public_key = f.keys.key_setting();
  settings.manifest_url = f.base + "/latest.json";
  settings.current_version = "0.8.0";
  settings.ca_file = f.ca_file();
  settings.platform = platform;
  auto updater = host::update::Updater::create(settings);
  if (!updater) return state.SkipWithError(updater.error().text().c_str());
  host::update::Release release;
  release.version = "0.9.0";
  release.current_version = "0.8.0";
  release.platform = platform;
  release.url = f.base + "/quillmar";
  release.signature = f.signature;
  double growth = 0;
  for (auto _ : state) {
    // The order matters: reset the peak, note the resident size, download, then read the peak.
    reset_peak();
    const long before = status_kb("VmRSS");
    auto package = updater->download(release, {}, nullptr, f.folder.folder("staging"));
    const long peak = status_kb("VmHWM");
    if (!package || package->size != package_size) {
      state.SkipWithError(package ? "short package" : package.error().text().c_str());
      break;
    }
    // Keeps the worst iteration, in bytes: 20480 kB before and a peak of 30720 kB give 10485760,
    // reported as 10 MiB.
    growth = std::max(growth, static_cast<double>(peak - before) * 1024.0);
  }
  state.counters["peak_growth_MiB"] = growth / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}

void BM_CurlThenMinisign(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  const std::string pub = f.keys.public_file().string();
  // minisign runs only if curl succeeds, and checks the package on disk, since curl's copy is
  // discarded.
  const std::string command = "curl -s -o /dev/null --cacert " + fakes::shell_quote(f.ca_file()) + " " +
                              fakes::shell_quote(f.base + "/quillmar") + " && minisign -Vm " +
                              fakes::shell_quote(f.package_file) + " -p " + fakes::shell_quote(pub) + " -x " +
                              fakes::shell_quote(f.package_file + ".minisig") + " -q";
  for (auto _ : state) {
    const auto run = fakes::run_command(command);
    if (run.status != 0) {
      state.SkipWithError(("curl or minisign failed: " + run.output).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}

void BM_Curl(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  const std::string command = "curl -s -o /dev/null --cacert " + fakes::shell_quote(f.ca_file()) + " " +
                              fakes::shell_quote(f.base + "/quillmar");
  for (auto _ : state) {
    const auto run = fakes::run_command(command);
    if (run.status != 0) {
      state.SkipWithError(("curl failed: " + run.output).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}

// Wall-clock time is needed because curl and minisign work in child processes, whose CPU time the
// benchmark's own CPU clock does not count.
BENCHMARK(BM_Updater)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenMinisign)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
