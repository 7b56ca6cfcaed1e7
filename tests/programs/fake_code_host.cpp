// fake-code-host: a loopback code host publishing one OpenMoHAA release for
// Linux (a native client and one game file), for the scripts that drive the
// program's OpenMoHAA commands from outside.
//
//   fake-code-host CA_FILE LIFETIME_SECONDS [held]
//
// Writes the certificate authority of its HTTPS server to CA_FILE, prints
// {"api":"https://127.0.0.1:<port>","digest":"sha256:<hex>","size":<n>} on
// one line once it listens, then serves until standard input closes or the
// lifetime is over. With "held" the archive is larger and stops halfway
// (its length declared, half its bytes sent) until a line reading
// "release" arrives on standard input, so a download can be seen under way.
#include <openssl/evp.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "tests/fakes/code_host_fake.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0x0F];
  }
  return text;
}

// The gate a held download waits at: opened by "release" on standard
// input, by its end, or by the end of the lifetime.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;

  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  void wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline, [this] { return open; });
  }
};

void serve(std::chrono::steady_clock::time_point deadline, Gate& gate) {
  char buffer[256];
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 200) <= 0) continue;
    const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, std::size_t(got));
    for (auto end = line.find('\n'); end != std::string::npos; end = line.find('\n')) {
      if (line.compare(0, end, "release") == 0) gate.release();
      line.erase(0, end + 1);
    }
    if (line.size() > 4096) line.clear();
  }
  gate.release();
}

}  // namespace

int main(int argc, char** argv) {
  int lifetime = 0;
  const std::string_view seconds = argc >= 3 ? argv[2] : "";
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), lifetime);
  const bool held = argc == 4 && std::string_view(argv[3]) == "held";
  if ((argc != 3 && !held) || error != std::errc{} || end != seconds.data() + seconds.size() || lifetime < 1) {
    std::fprintf(stderr, "usage: fake-code-host CA_FILE LIFETIME_SECONDS [held]\n");
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  // A held archive carries a stored game file large enough that its halves
  // are far apart on a progress meter.
  const std::string pak = held ? std::string(4 * 1024 * 1024, 'p') : std::string("pak");
  const auto archive = fakes::zip_bytes({{"openmohaa", "#!/bin/sh\necho openmohaa\n", ZIP_CM_DEFLATE, 0100755},
                                         {"main/zpak000.pk3", pak, ZIP_CM_STORE, 0100644}});
  const std::string bytes(archive.begin(), archive.end());
  const std::string digest = "sha256:" + sha256_hex(bytes);
  const std::string asset = "openmohaa-0.82.1-linux-amd64.zip";

  Gate gate;
  fakes::CodeHostFake host;
  if (held) {
    fakes::CodeHostFake::Asset halves;
    halves.shape = fakes::CodeHostFake::Asset::Shape::Trickle;
    halves.declared = bytes.size();
    halves.body = bytes.substr(0, bytes.size() / 2);
    halves.tail = bytes.substr(bytes.size() / 2);
    halves.midway = [&gate, deadline] { gate.wait(deadline); };
    host.set_asset(asset, std::move(halves));
  } else {
    host.set_asset(asset, {bytes});
  }
  host.set_latest(200,
                  fakes::CodeHostFake::release_json("v0.82.1", {{asset, host.asset_url(asset), bytes.size(), digest}}));
  {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << host.ca_pem();
    if (!out) {
      std::fprintf(stderr, "fake-code-host: cannot write %s\n", argv[1]);
      return 1;
    }
  }
  std::printf("{\"api\":\"%s\",\"digest\":\"%s\",\"size\":%zu}\n", host.base_address().c_str(), digest.c_str(),
              bytes.size());
  std::fflush(stdout);
  serve(deadline, gate);
  return 0;
}
