// The engine package download and unpack against the system's tools, over
// loopback HTTPS: `download_package` (streamed into a staging file with its
// running SHA-256, progress reports and cancel checks) against
// `curl -s -o /dev/null` for the same archive, best of 3 each; then the
// unpack of an archive of the same size from its file (`install_release`:
// verify, plan, extract, install into an empty game folder).
//
// The server is the loopback HTTPS fake, run by this program in a child
// process forked before anything else starts, so that the memory printed is
// the download's own: the peak resident size (VmHWM, reset just before the
// work) above the resident size before it.
//
// Goals: download >= 0.95 x curl; memory growth < 16 MiB for the download
// and for the unpack, whatever the archive's size.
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
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/sweep_fixture.hpp"
#include "core/platform/openmohaa/archive.hpp"
#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/package/download.hpp"
#include "core/platform/package/package.hpp"
#include "tests/fakes/code_host_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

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
  const auto staging = temp.folder("staging");
  double ours = 1e9;
  std::size_t events = 0;
  std::size_t growth_kib = 0;
  std::string digest;
  for (int round = 0; round < rounds; ++round) {
    const std::size_t rss_before = bench::status_kib("VmRSS");
    bench::reset_high_water_mark();
    std::size_t counted = 0;
    const auto started = Clock::now();
    asio::io_context context;
    auto future = asio::co_spawn(context,
                                 core::platform::package::download_package(
                                     blocking.get_executor(), *client, url, size, size,
                                     [&](const records::DownloadProgress&) { ++counted; }, cancel, staging),
                                 asio::use_future);
    context.run();
    auto package = future.get();
    const double seconds = bench::seconds(Clock::now() - started);
    if (!package || package->size != size) {
      std::fprintf(stderr, "the download failed\n");
      return 1;
    }
    const std::size_t hwm = bench::status_kib("VmHWM");
    if (round == 0 || seconds < ours) ours = seconds;
    events = counted;
    growth_kib = std::max(growth_kib, hwm > rss_before ? hwm - rss_before : 0);
    digest = package->sha256;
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

  // The unpack: an archive of the same size (16 stored entries), from its
  // file into an empty game folder.
  const auto archive_file = temp / "release.zip";
  {
    std::vector<fakes::ZipEntry> entries;
    const std::size_t each = size / 16;
    for (int i = 0; i < 16; ++i) {
      std::string bytes(each, '\0');
      for (std::size_t at = 0; at < each; ++at) bytes[at] = static_cast<char>(((at + i) * 2654435761u) >> 13);
      entries.push_back({"main/pak" + std::to_string(i) + ".pk3", std::move(bytes), ZIP_CM_STORE, 0100644});
    }
    const auto zipped = fakes::zip_bytes(entries);
    std::ofstream(archive_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(zipped.data()), static_cast<std::streamsize>(zipped.size()));
  }
  namespace om = core::platform::openmohaa;
  om::ArchiveFile archive{archive_file, std::filesystem::file_size(archive_file), {}};
  {
    // The digest as the download would have taken it.
    const std::string probe = "sha256sum " + quoted(archive_file.string());
    std::FILE* pipe = ::popen(probe.c_str(), "r");
    char hex[65] = {};
    if (pipe == nullptr || std::fread(hex, 1, 64, pipe) != 64) return 1;
    ::pclose(pipe);
    archive.sha256 = hex;
  }
  om::SelectedRelease release;
  release.tag_name = "v0.82.1";
  release.size = archive.size;
  if (auto parsed = om::parse_published_digest("sha256:" + archive.sha256)) release.digest = *parsed;
  std::size_t unpack_kib = 0;
  double unpack_seconds = 0;
  {
    const auto game = temp.folder("games/mohaa");
    const std::size_t rss_before = bench::status_kib("VmRSS");
    bench::reset_high_water_mark();
    const auto started = Clock::now();
    const auto done = om::install_release(release, archive, game, om::ClientActivity::ConfirmedStopped);
    unpack_seconds = bench::seconds(Clock::now() - started);
    const std::size_t hwm = bench::status_kib("VmHWM");
    if (!done) {
      std::fprintf(stderr, "the unpack failed: %s\n", done.error().message().c_str());
      return 1;
    }
    unpack_kib = hwm > rss_before ? hwm - rss_before : 0;
  }

  const double archive_mib = static_cast<double>(mib);
  std::printf("archive: %zu MiB over loopback HTTPS; progress events: %zu; sha256 %s\n", mib, events, digest.c_str());
  std::printf("download: ours %.1f MiB/s, curl -o /dev/null %.1f MiB/s, ratio %.2f (goal >= 0.95)\n",
              archive_mib / ours, archive_mib / theirs, theirs / ours);
  std::printf("download memory: peak growth %.1f MiB (goal < 16)\n", growth_kib / 1024.0);
  std::printf("unpack: %.1f MiB/s; memory: peak growth %.1f MiB (goal < 16)\n", archive_mib / unpack_seconds,
              unpack_kib / 1024.0);
  return 0;
}
