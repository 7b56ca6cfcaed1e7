// fake-raw-host: a loopback raw-file host publishing the four Reborn
// packages (small ones made here) at one revision, for the scripts that
// drive the program's Reborn install from outside.
//
//   fake-raw-host LIFETIME_SECONDS
//
// Prints on one line, once it listens:
//   {"host":"http://127.0.0.1:<port>","commit":"<40 hex>","slow_commit":"<40 hex>",
//    "packages":{"aa":{"size":N,"sha256":"<hex>"},...},
//    "programs":{"mohaa":"<hex>","spearhead":"<hex>","breakthrough":"<hex>"}}
// then serves until standard input closes or the lifetime is over. Under
// `commit` a package comes whole; under `slow_commit` it comes one byte per
// 100 ms, so an install is still downloading when a test acts on it.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/package/package.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace {

constexpr std::string_view whole_commit = "1111111111111111111111111111111111111111";
constexpr std::string_view slow_commit = "5555555555555555555555555555555555555555";
constexpr std::array<std::string_view, 4> sets{"aa", "aa_sh", "aa_bt", "aa_sh_bt"};
// Reborn's programs: the name in the package, the setting's name, the bytes.
struct Program {
  std::string_view file;
  std::string_view setting;
  std::string_view bytes;
};
constexpr std::array<Program, 3> programs{
    {{"MOHAA.exe", "mohaa", "Reborn build of MOHAA.exe\n"},
     {"moh_spearhead.exe", "spearhead", "Reborn build of moh_spearhead.exe\n"},
     {"moh_breakthrough.exe", "breakthrough", "Reborn build of moh_breakthrough.exe\n"}}};

std::string hex_sha256(std::string_view bytes) {
  return core::platform::package::sha256_hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The package of one set: its folder and the set's programs.
std::string package_of(std::size_t set) {
  const std::string folder = "mohreborn_" + std::string(sets[set]) + "/";
  std::vector<fakes::ZipEntry> entries{{folder, "", ZIP_CM_STORE, 040755}};
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const bool in_set = i == 0 || (i == 1 && (set & 1) != 0) || (i == 2 && (set & 2) != 0);
    if (in_set) entries.push_back({folder + std::string(programs[i].file), std::string(programs[i].bytes)});
  }
  const auto bytes = fakes::zip_bytes(entries);
  return std::string(bytes.begin(), bytes.end());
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
  const std::string_view seconds = argc == 2 ? argv[1] : "";
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), lifetime);
  if (argc != 2 || error != std::errc{} || end != seconds.data() + seconds.size() || lifetime < 1) {
    std::fprintf(stderr, "usage: fake-raw-host LIFETIME_SECONDS\n");
    return 2;
  }
  std::array<std::string, 4> packages;
  for (std::size_t set = 0; set < packages.size(); ++set) {
    packages[set] = package_of(set);
    if (packages[set].empty()) {
      std::fprintf(stderr, "fake-raw-host: could not make the packages\n");
      return 1;
    }
  }

  using Reply = fakes::ContentFake::Reply;
  fakes::ContentFake host([&packages](const fakes::ContentFake::Request& request) {
    for (const auto commit : {whole_commit, slow_commit}) {
      const std::string folder = "/mohreborn/mohreborn-docs/" + std::string(commit) + "/docs/assets/moh-binaries/";
      for (std::size_t set = 0; set < packages.size(); ++set) {
        if (request.target != folder + "mohreborn_" + std::string(sets[set]) + ".zip") continue;
        if (commit == whole_commit) return Reply::text(packages[set]);
        Reply slow;
        for (const char byte : packages[set]) slow.chunks.emplace_back(1, byte);
        slow.pace = std::chrono::milliseconds(100);
        return slow;
      }
    }
    return Reply::text("404: Not Found", 404);
  });

  std::string line = "{\"host\":\"" + host.base_address() + "\",\"commit\":\"" + std::string(whole_commit) +
                     "\",\"slow_commit\":\"" + std::string(slow_commit) + "\",\"packages\":{";
  for (std::size_t set = 0; set < packages.size(); ++set) {
    if (set > 0) line += ",";
    line += "\"" + std::string(sets[set]) + "\":{\"size\":" + std::to_string(packages[set].size()) + ",\"sha256\":\"" +
            hex_sha256(packages[set]) + "\"}";
  }
  line += "},\"programs\":{";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (i > 0) line += ",";
    line += "\"" + std::string(programs[i].setting) + "\":\"" + hex_sha256(programs[i].bytes) + "\"";
  }
  line += "}}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  serve(std::chrono::seconds(lifetime));
  return 0;
}
