// fake-code-host: a loopback code host publishing one OpenMoHAA release for
// Linux (a native client and one game file), for the scripts that drive the
// program's OpenMoHAA commands from outside.
//
//   fake-code-host CA_FILE LIFETIME_SECONDS
//
// Writes the certificate authority of its HTTPS server to CA_FILE, prints
// {"api":"https://127.0.0.1:<port>","digest":"sha256:<hex>"} on one line
// once it listens, then serves until standard input closes or the lifetime
// is over.
#include <openssl/evp.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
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

void serve(std::chrono::seconds lifetime) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 200) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int lifetime = 0;
  const std::string_view seconds = argc == 3 ? argv[2] : "";
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), lifetime);
  if (argc != 3 || error != std::errc{} || end != seconds.data() + seconds.size() || lifetime < 1) {
    std::fprintf(stderr, "usage: fake-code-host CA_FILE LIFETIME_SECONDS\n");
    return 2;
  }
  const auto archive = fakes::zip_bytes({{"openmohaa", "#!/bin/sh\necho openmohaa\n", ZIP_CM_DEFLATE, 0100755},
                                         {"main/zpak000.pk3", "pak", ZIP_CM_STORE, 0100644}});
  const std::string bytes(archive.begin(), archive.end());
  const std::string digest = "sha256:" + sha256_hex(bytes);
  const std::string asset = "openmohaa-0.82.1-linux-amd64.zip";

  fakes::CodeHostFake host;
  host.set_asset(asset, {bytes});
  host.set_latest(200, fakes::CodeHostFake::release_json("v0.82.1", {{asset, host.asset_url(asset), bytes.size(), digest}}));
  {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << host.ca_pem();
    if (!out) {
      std::fprintf(stderr, "fake-code-host: cannot write %s\n", argv[1]);
      return 1;
    }
  }
  std::printf("{\"api\":\"%s\",\"digest\":\"%s\"}\n", host.base_address().c_str(), digest.c_str());
  std::fflush(stdout);
  serve(std::chrono::seconds(lifetime));
  return 0;
}
