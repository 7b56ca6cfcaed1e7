// The content package downloads against curl, over loopback HTTP into the
// same staging folder: the Trovanex package download (`download_package`,
// MD5) and the moh-db download (`download_file`, SHA-256), each streaming
// the body into a temporary file while hashing it, then moving it into
// place; beside them `curl -s -o` of the same address into the same folder.
// Best of 5 each, taking turns.
//
// The server runs in a child process forked before anything else starts: it
// answers every request with the package, generated piece by piece, so the
// memory printed is the download's own: the peak resident size (VmHWM,
// reset just before each download) above the resident size before it.
//
// Goals: each download >= 0.9 x curl; resident memory growing by less than
// 16 MiB (the body streams).
//
//   build/bench/bench_download [MiB]     (default 512)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/sweep_fixture.hpp"
#include "core/content/mohdb/download.hpp"
#include "core/content/staged_download.hpp"
#include "core/content/trovanex/download.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 5;
constexpr std::size_t piece = 1024 * 1024;

// The package's bytes from `offset` on, one piece (the same bytes every time).
void fill(std::vector<char>& buffer, std::size_t offset) {
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(((offset + i) * 2654435761u) >> 13);
}

// Serves the package to each connection until the stop pipe closes.
[[noreturn]] void serve(int listener, int stop, std::size_t size) {
  std::vector<char> buffer(piece);
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) ::_exit(0);
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string head;
    char in[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, in, sizeof in, 0);
      if (n <= 0) break;
      head.append(in, static_cast<std::size_t>(n));
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    bool ok = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size());
    for (std::size_t sent = 0; ok && sent < size; sent += piece) {
      buffer.resize(std::min(piece, size - sent));
      fill(buffer, sent);
      for (std::size_t at = 0; ok && at < buffer.size();) {
        const ssize_t n = ::send(fd, buffer.data() + at, buffer.size() - at, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  }
}

// The package's MD5 and SHA-256, made from the same generator.
void digests(std::size_t size, core::content::trovanex::Md5& md5) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  std::vector<char> buffer(piece);
  for (std::size_t at = 0; at < size; at += piece) {
    buffer.resize(std::min(piece, size - at));
    fill(buffer, at);
    EVP_DigestUpdate(context, buffer.data(), buffer.size());
  }
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, md5.data(), &length);
  EVP_MD_CTX_free(context);
}

struct Measure {
  double seconds = 1e9;
  std::size_t growth_kib = 0;
};

// One timed run, kept when it is the fastest so far; the growth is the
// largest seen.
template <class Run>
void measure(Measure& best, Run run) {
  const std::size_t rss_before = bench::status_kib("VmRSS");
  bench::reset_high_water_mark();
  const auto started = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a download failed\n");
    std::exit(1);
  }
  const double seconds = bench::seconds(Clock::now() - started);
  const std::size_t hwm = bench::status_kib("VmHWM");
  best.seconds = std::min(best.seconds, seconds);
  best.growth_kib = std::max(best.growth_kib, hwm > rss_before ? hwm - rss_before : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 512;
  if (argc > 1) {
    const std::string_view text = argv[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mib);
    if (error != std::errc{} || end != text.data() + text.size() || mib == 0 || mib > 2047) {
      std::fprintf(stderr, "usage: bench_download [MiB, 1 to 2047]\n");
      return 2;
    }
  }
  const std::size_t size = mib * 1024 * 1024;

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  int stop_pipe[2];
  if (::pipe(stop_pipe) != 0) return 1;
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    ::close(stop_pipe[1]);
    serve(listener, stop_pipe[0], size);
  }
  ::close(listener);
  ::close(stop_pipe[0]);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/package.pk3";

  core::content::trovanex::Md5 md5{};
  digests(size, md5);
  auto staging = core::content::StagingFolder::create();
  auto trovanex = core::content::trovanex::download_client();
  auto mohdb = core::content::mohdb::download_client();
  if (!staging || !trovanex || !mohdb) return 1;
  const auto folder = staging->path();
  const auto target = folder / "package.pk3";

  // The three take turns, so that a busy moment of the machine falls on
  // each alike.
  Measure md5_run, sha_run, curl_run;
  std::size_t pieces = 0;  // the pieces the transport handed over (one progress call each)
  for (int round = 0; round < rounds; ++round) {
    measure(md5_run, [&] {
      pieces = 0;
      auto staged = core::content::trovanex::download_package(
          *trovanex, {"Package", md5, url}, folder, [&](std::uint64_t, std::optional<std::uint64_t>) { ++pieces; });
      std::filesystem::remove(target);
      return staged.has_value();
    });
    measure(sha_run, [&] {
      core::retry::CancelSignal cancel;
      auto staged = core::content::mohdb::download_file(
          *mohdb, {"package.pk3", url, size}, folder, [](std::uint64_t, std::optional<std::uint64_t>) {}, cancel);
      std::filesystem::remove(target);
      return staged.has_value();
    });
    measure(curl_run, [&] {
      const int status = std::system(("curl -s -o '" + target.string() + "' '" + url + "'").c_str());
      std::filesystem::remove(target);
      return status == 0;
    });
  }
  const double curl = curl_run.seconds;
  ::close(stop_pipe[1]);
  ::waitpid(server, nullptr, 0);

  const double total = static_cast<double>(mib);
  std::printf("package: %zu MiB over loopback HTTP into %s\n", mib, folder.c_str());
  std::printf("curl -o: %.1f MiB/s; the transport handed over %zu pieces\n", total / curl, pieces);
  std::printf("download_package (MD5): %.1f MiB/s, ratio %.2f (goal >= 0.90), memory growth %.1f MiB (goal < 16)\n",
              total / md5_run.seconds, curl / md5_run.seconds, md5_run.growth_kib / 1024.0);
  std::printf("download_file (SHA-256): %.1f MiB/s, ratio %.2f (goal >= 0.90), memory growth %.1f MiB (goal < 16)\n",
              total / sha_run.seconds, curl / sha_run.seconds, sha_run.growth_kib / 1024.0);
  return 0;
}
