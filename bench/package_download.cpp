// The engine package download and check against the system's tools, over
// loopback HTTPS: `download_package` (into memory, with its progress
// reports and cancel checks) against `curl -s -o /dev/null` for the same
// archive, and `verify_package_bytes` (the bytes in memory) against
// `sha256sum` of the same bytes on disk (warm cache). Best of 3 each.
//
// The server is the loopback HTTPS fake, run by this program in a child
// process forked before anything else starts, so that the memory printed is
// the download's own: the peak resident size (VmHWM, reset just before the
// download) above the resident size before it, against the archive's size.
//
// Goals: download >= 0.9 x curl, sha256 >= 0.9 x sha256sum, memory growth
// <= 1.1 x the archive.
//
//   build/bench/bench_package_download [MiB]     (default 128)
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/sweep_fixture.hpp"
#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/package/download.hpp"
#include "core/platform/package/package.hpp"
#include "tests/fakes/code_host_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 3;

// Runs a shell command; its wall time, or a negative time when it failed.
double timed_command(const std::string& command) {
  const auto started = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = bench::seconds(Clock::now() - started);
  return status == 0 ? seconds : -1.0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 128;
  if (argc > 1) {
    const std::string_view text = argv[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mib);
    if (error != std::errc{} || end != text.data() + text.size() || mib == 0 || mib > 128) {
      std::fprintf(stderr, "usage: bench_package_download [MiB, 1 to 128]\n");
      return 2;
    }
  }
  const std::size_t size = mib * 1024 * 1024;
  const fakes::TempFolder temp;
  const auto ca = temp / "ca.pem";

  // The server, in a child: it answers until this process closes the pipe.
  int address_pipe[2], stop_pipe[2];
  if (::pipe(address_pipe) != 0 || ::pipe(stop_pipe) != 0) return 1;
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    ::close(address_pipe[0]);
    ::close(stop_pipe[1]);
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
    fakes::CodeHostFake host;
    host.set_asset("a.zip", {std::move(body)});
    std::ofstream(ca) << host.ca_pem();
    const std::string line = host.base_address() + "\n";
    if (::write(address_pipe[1], line.data(), line.size()) < 0) ::_exit(1);
    char byte;
    while (::read(stop_pipe[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(address_pipe[1]);
  ::close(stop_pipe[0]);
  std::string address;
  char c;
  while (::read(address_pipe[0], &c, 1) == 1 && c != '\n') address += c;
  const std::string url = address + "/assets/a.zip";

  core::platform::openmohaa::ReleaseClientSettings settings;
  settings.project_page = "https://github.com/openmoh/openmohaa";
  settings.ca_file = ca.string();
  auto client = core::platform::openmohaa::download_client(settings);
  if (!client) return 1;

  asio::thread_pool blocking(1);
  std::atomic<bool> cancel{false};
  double ours = 1e9;
  std::size_t events = 0;
  std::size_t growth_kib = 0;
  std::vector<std::uint8_t> kept;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::uint8_t>().swap(kept);
    const std::size_t rss_before = bench::status_kib("VmRSS");
    bench::reset_high_water_mark();
    std::size_t counted = 0;
    const auto started = Clock::now();
    asio::io_context context;
    auto future = asio::co_spawn(
        context,
        core::platform::package::download_package(blocking.get_executor(), *client, url, size, size,
                                                  [&](const records::DownloadProgress&) { ++counted; }, cancel),
        asio::use_future);
    context.run();
    auto bytes = future.get();
    const double seconds = bench::seconds(Clock::now() - started);
    if (!bytes || bytes->size() != size) {
      std::fprintf(stderr, "the download failed\n");
      return 1;
    }
    const std::size_t hwm = bench::status_kib("VmHWM");
    if (round == 0 || seconds < ours) ours = seconds;
    events = counted;
    growth_kib = std::max(growth_kib, hwm > rss_before ? hwm - rss_before : 0);
    kept = std::move(*bytes);
  }

  double theirs = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const double seconds = timed_command("curl -s --cacert " + quoted(ca.string()) + " -o /dev/null " + quoted(url));
    if (seconds < 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    theirs = std::min(theirs, seconds);
  }
  ::close(stop_pipe[1]);
  ::waitpid(server, nullptr, 0);

  // The same bytes, hashed in memory and by sha256sum from a warm file.
  const auto file = temp / "a.zip";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kept.data()),
                                              static_cast<std::streamsize>(kept.size()));
  const std::string expected = core::platform::package::sha256_hex(kept);
  double hash_ours = 1e9, hash_theirs = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto started = Clock::now();
    const auto verified = core::platform::package::verify_package_bytes(kept, kept.size(), expected);
    hash_ours = std::min(hash_ours, bench::seconds(Clock::now() - started));
    if (!verified) return 1;
    const double seconds = timed_command("sha256sum " + quoted(file.string()) + " > /dev/null");
    if (seconds < 0) return 1;
    hash_theirs = std::min(hash_theirs, seconds);
  }

  const double archive_mib = static_cast<double>(mib);
  std::printf("archive: %zu MiB over loopback HTTPS; progress events: %zu\n", mib, events);
  std::printf("memory: peak growth %.1f MiB, %.2f x the archive (goal <= 1.10)\n", growth_kib / 1024.0,
              growth_kib / 1024.0 / archive_mib);
  std::printf("download: ours %.1f MiB/s, curl %.1f MiB/s, ratio %.2f\n", archive_mib / ours, archive_mib / theirs,
              theirs / ours);
  std::printf("sha256: ours %.1f MiB/s, sha256sum %.1f MiB/s, ratio %.2f\n", archive_mib / hash_ours,
              archive_mib / hash_theirs, hash_theirs / hash_ours);
  return 0;
}
