// The package gate and the digests against the system's own tools, on one
// disk, page cache warm:
//
//   large    a 256 MiB package: 2,000 deflated entries, 20 of them maps
//   many     a package of 20,000 small entries
//   1 GiB    one file hashed by the scan's MD5 and the record's SHA-256
//
// The gate (verify, then install the verified package) reads every entry
// to its end with its CRC-32 checked and copies the package; `unzip -tqq` plus `cp` into the same
// folder do the same reads, checks and copy. Goal: ratio >= 0.9 for each,
// >= 0.97 for many (ours / theirs in throughput, so theirs time / ours
// time).
//
// The time zone is settled at start as in the program, so that reading
// entry times does not look at /etc/localtime once per entry.
//
//   build/bench/bench_archive [folder]     (default: the system's temporary folder)
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/installed/record.hpp"
#include "core/content/trovanex/scan.hpp"
#include "core/install/archive_gate.hpp"
#include "host/local_time.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Bytes that deflate to about two thirds of their size, like real textures.
std::string filler(std::mt19937_64& random, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const auto word = random();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k)
      out[i + k] = static_cast<char>((k < 3) ? (word >> (8 * k)) & 0xFF : 'a' + (word >> (8 * k)) % 4);
  }
  return out;
}

std::string bsp(std::int32_t checksum, std::size_t size) {
  std::string out(size, '\0');
  out.replace(0, 4, "2015");
  out[4] = 19;
  std::memcpy(out.data() + 8, &checksum, 4);
  return out;
}

bool write_package(const fs::path& path, std::size_t entries, std::size_t maps, std::size_t entry_size) {
  std::mt19937_64 random(42);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  std::vector<std::string> keep;
  keep.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const bool map = i < maps;
    keep.push_back(map ? bsp(static_cast<std::int32_t>(i), entry_size) : filler(random, entry_size));
    const std::string name =
        map ? "maps/dm/map" + std::to_string(i) + ".bsp" : "textures/t" + std::to_string(i) + ".tga";
    zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
    const auto at = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (at < 0) return false;
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
  }
  return zip_close(archive) == 0;
}

double run(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return seconds_since(start);
}

void compare_gate(const char* label, const fs::path& package, const fs::path& work) {
  const double size_mib = static_cast<double>(fs::file_size(package)) / (1024.0 * 1024.0);
  const fs::path theirs = work / "theirs";
  const fs::path ours = work / "ours";
  fs::create_directories(theirs);
  // Warm the cache and check that the gate accepts it.
  run("cat '" + package.string() + "' > /dev/null");
  auto checked = core::install::verify_archive({package, "bench.pk3"});
  if (!checked) {
    std::fprintf(stderr, "%s: the gate refused the package: %s\n", label, checked.error().text().c_str());
    return;
  }
  double best_theirs = 1e9, best_ours = 1e9, best_verify = 1e9, best_install = 1e9;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(ours);
    fs::remove(theirs / "bench.pk3");
    best_theirs = std::min(best_theirs, run("unzip -tqq '" + package.string() + "' && cp '" + package.string() + "' '" +
                                            (theirs / "bench.pk3").string() + "'"));
    const auto start = Clock::now();
    auto verified = core::install::verify_staged({package, "bench.pk3"});
    const double verify = seconds_since(start);
    if (!verified) continue;
    auto installed = core::install::install_archive(*verified, ours);
    best_ours = std::min(best_ours, seconds_since(start));
    best_verify = std::min(best_verify, verify);
    best_install = std::min(best_install, seconds_since(start) - verify);
    if (!verified || !installed) std::fprintf(stderr, "%s: install failed\n", label);
  }
  std::printf(
      "%-8s %8.1f MiB  unzip -tqq + cp %7.3f s (%7.1f MiB/s)  verify + install %7.3f s (%7.1f MiB/s)  ratio %.2f\n",
      label, size_mib, best_theirs, size_mib / best_theirs, best_ours, size_mib / best_ours, best_theirs / best_ours);
  std::printf("%-8s of which verify %7.3f s, install (copy, flush, move) %7.3f s\n", "", best_verify, best_install);
}

void compare_digests(const fs::path& file) {
  run("cat '" + file.string() + "' > /dev/null");
  double md5sum = 1e9, sha256sum = 1e9, md5 = 1e9, sha256 = 1e9;
  for (int round = 0; round < 3; ++round) {
    md5sum = std::min(md5sum, run("md5sum '" + file.string() + "' > /dev/null"));
    sha256sum = std::min(sha256sum, run("sha256sum '" + file.string() + "' > /dev/null"));
    auto start = Clock::now();
    (void)core::content::trovanex::file_md5(file);
    md5 = std::min(md5, seconds_since(start));
    start = Clock::now();
    (void)app::installed::file_sha256(file);
    sha256 = std::min(sha256, seconds_since(start));
  }
  std::printf("1 GiB    md5sum %7.3f s  scan MD5 %7.3f s  ratio %.2f\n", md5sum, md5, md5sum / md5);
  std::printf("1 GiB    sha256sum %7.3f s  record SHA-256 %7.3f s  ratio %.2f\n", sha256sum, sha256,
              sha256sum / sha256);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's start does: the gate's cost is measured as it runs there.
  host::settle_local_time_zone();
  // BENCH_ONLY=gate or BENCH_ONLY=digests runs one half.
  const char* only_env = std::getenv("BENCH_ONLY");
  const std::string only = only_env != nullptr ? only_env : "";
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path work = base / ("quillmar-bench-archive-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const auto large = work / "large.pk3";
  const auto many = work / "many.pk3";
  const auto big = work / "big.bin";
  std::printf("writing fixtures in %s\n", work.c_str());
  std::fflush(stdout);
  if (!write_package(large, 2000, 20, 256 * 1024 * 1024 / 2000 * 3 / 2) || !write_package(many, 20000, 20, 1024)) {
    std::fprintf(stderr, "could not write the fixtures\n");
    return 1;
  }
  if (only != "digests") {
    compare_gate("large", large, work);
    compare_gate("many", many, work);
  }
  if (only != "gate") {
    run("head -c 1073741824 /dev/urandom > '" + big.string() + "'");
    compare_digests(big);
  }
  fs::remove_all(work);
  return 0;
}
