// The map index of generated game folders: does its cost follow the number of
// maps or the size of the packages? Fixtures, written once with libzip into a
// temporary folder and removed at the end:
//
//   small-1000   1,000 packages, 3 maps each plus a little filler (~30 KiB each)
//   small-200      200 such packages (the same count as the large cases)
//   stored-200     200 packages of 20 MiB: a stored 20 MiB filler entry plus 3 maps
//   deflated-200   200 packages of 20 MiB uncompressed: a deflated, highly
//                  compressible filler entry (small on disk) plus 3 maps
//   entries-200    200 small packages with 300 further 1 KiB entries each
//                  (real packages hold thousands of textures and sounds)
//
// Each case is indexed with the page cache warm and, for the large stored
// packages, cold (the packages' cached pages dropped before each run, outside
// the timed part). Bytes read are taken from /proc/self/io around each index
// only: "rchar" counts the bytes returned by read() and its kin (cached or
// not); "read_bytes" counts what was fetched from the storage device
// (readahead included; zero when everything is cached).
//
//   build/bench/bench_mapindex
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mapindex/map_index.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using core::mapindex::MapIndex;

constexpr std::size_t mib = 1024 * 1024;

// ---- /proc/self/io ----

struct IoCounters {
  std::uint64_t rchar = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t syscr = 0;
};

std::optional<IoCounters> read_io() {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  std::size_t got = 0;
  while (got < sizeof text - 1) {
    const ssize_t n = ::read(fd, text + got, sizeof text - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text[got] = '\0';
  IoCounters io;
  int found = 0;
  for (char* line = text; line && *line;) {
    char* next = std::strchr(line, '\n');
    if (next) *next++ = '\0';
    std::uint64_t value = 0;
    if (std::sscanf(line, "rchar: %" SCNu64, &value) == 1) io.rchar = value, ++found;
    if (std::sscanf(line, "read_bytes: %" SCNu64, &value) == 1) io.read_bytes = value, ++found;
    if (std::sscanf(line, "syscr: %" SCNu64, &value) == 1) io.syscr = value, ++found;
    line = next;
  }
  if (found != 3) return std::nullopt;
  return io;
}

// Reading /proc/self/io is itself a read: what one reading adds to the
// counters, taken off every measurement.
IoCounters probe_overhead() {
  const auto a = read_io();
  const auto b = read_io();
  if (!a || !b) return {};
  return {b->rchar - a->rchar, b->read_bytes - a->read_bytes, b->syscr - a->syscr};
}

// What the index added to a counter, without the reading's own share.
std::uint64_t delta(std::uint64_t before, std::uint64_t after, std::uint64_t overhead) {
  const std::uint64_t added = after >= before ? after - before : 0;
  return added >= overhead ? added - overhead : 0;
}

// ---- fixtures ----

struct Shape {
  std::string label;
  std::size_t packages = 0;
  std::size_t maps_per_package = 3;
  std::size_t filler_bytes = 0;  // one large entry; 0 for the small packages' filler
  std::int32_t filler_method = ZIP_CM_STORE;
  bool compressible = false;
  std::size_t small_entries = 0;  // further small non-map entries per package
};

struct Fixture {
  Shape shape;
  fs::path folder;  // the data folder holding the packages
  std::vector<fs::path> packages;
  std::uint64_t disk_bytes = 0;   // the packages' sizes on disk
  std::uint64_t entry_bytes = 0;  // the entries' uncompressed sizes
  std::size_t maps = 0;
};

// Deterministic bytes that do not compress.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t b = 0; b < 8 && i + b < size; ++b) bytes[i + b] = static_cast<char>(x >> (8 * b));
  }
  return bytes;
}

// Bytes that deflate to a few hundredths of a percent of their size.
std::string pattern(std::size_t size) {
  static constexpr char line[] = "textures/common/caulk 0 0 0 0.5 0.5 0 0 0 // filler for the index bench\n";
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) bytes.append(line, std::min(sizeof line - 1, size - bytes.size()));
  return bytes;
}

std::string bsp(std::uint32_t version, std::uint32_t checksum, std::size_t body) {
  std::string bytes = "2015";
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((version >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((checksum >> (8 * i)) & 0xFF);
  return bytes + noise(body, checksum);
}

struct Entry {
  std::string name;
  const std::string* content;
  std::int32_t method;
  std::uint32_t level;
};

bool write_pk3(const fs::path& file, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) return false;
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.content->data(), e.content->size(), 0);
    if (!source) return zip_discard(archive), false;
    const zip_int64_t at = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), e.method, e.level) != 0)
      return zip_discard(archive), false;
  }
  return zip_close(archive) == 0;
}

std::optional<Fixture> make_fixture(const fs::path& root, Shape shape) {
  Fixture fixture;
  fixture.folder = root / shape.label / "main";
  std::error_code ec;
  fs::create_directories(fixture.folder, ec);
  if (ec) return std::nullopt;

  // The small packages' filler: a texture that does not compress and a
  // shader script that does.
  const std::string texture = noise(16 * 1024, 1);
  const std::string script = pattern(8 * 1024);
  const std::string icon = noise(1024, 3);
  std::string large;
  if (shape.filler_bytes > 0) large = shape.compressible ? pattern(shape.filler_bytes) : noise(shape.filler_bytes, 2);

  std::vector<std::string> maps(shape.maps_per_package);
  for (std::size_t p = 0; p < shape.packages; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "pak%04zu.pk3", p);
    std::vector<Entry> entries;
    if (shape.filler_bytes > 0) {
      entries.push_back({"sound/bench/ambience.wav", &large, shape.filler_method, 1});
      fixture.entry_bytes += large.size();
    } else {
      entries.push_back({"textures/bench/wall.tga", &texture, ZIP_CM_DEFLATE, 6});
      entries.push_back({"scripts/bench.shader", &script, ZIP_CM_DEFLATE, 6});
      fixture.entry_bytes += texture.size() + script.size();
    }
    for (std::size_t e = 0; e < shape.small_entries; ++e) {
      char entry_name[64];
      std::snprintf(entry_name, sizeof entry_name, "textures/bench/t%04zu.jpg", e);
      entries.push_back({entry_name, &icon, ZIP_CM_DEFLATE, 6});
      fixture.entry_bytes += icon.size();
    }
    for (std::size_t m = 0; m < shape.maps_per_package; ++m) {
      const auto checksum = static_cast<std::uint32_t>(p * shape.maps_per_package + m);
      maps[m] = bsp(19, checksum, 4 * 1024);
      char map_name[64];
      std::snprintf(map_name, sizeof map_name, "maps/bench/p%04zu_m%zu.bsp", p, m);
      entries.push_back({map_name, &maps[m], ZIP_CM_DEFLATE, 6});
      fixture.entry_bytes += maps[m].size();
    }
    const fs::path file = fixture.folder / name;
    if (!write_pk3(file, entries)) return std::nullopt;
    fixture.disk_bytes += fs::file_size(file, ec);
    if (ec) return std::nullopt;
    fixture.packages.push_back(file);
    fixture.maps += shape.maps_per_package;
  }
  fixture.shape = std::move(shape);
  return fixture;
}

// Drops a fixture's packages from the page cache (written back first by the
// sync after generation), so the next index reads them from the device.
void drop_cached(const Fixture& fixture) {
  for (const auto& file : fixture.packages) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// ---- the benchmark ----

struct Outcome {
  std::string name;
  const Fixture* fixture = nullptr;
  bool cold = false;
  std::uint64_t iterations = 0;
  double seconds = 0;  // per index
  IoCounters io;       // per index
  std::uint64_t maps_indexed = 0;
};

void index_fixture(benchmark::State& state, const std::string& name, const Fixture& fixture, bool cold,
                   IoCounters overhead, std::map<std::string, Outcome>& outcomes) {
  IoCounters total;
  std::uint64_t maps_indexed = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      drop_cached(fixture);
      state.ResumeTiming();
    }
    const auto started = std::chrono::steady_clock::now();
    const auto before = read_io();
    MapIndex index;
    const auto built = core::mapindex::build_map_index(index, fixture.folder);
    core::mapindex::finish_map_index(index);
    const auto after = read_io();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!before || !after) {
      state.SkipWithError("/proc/self/io is not readable");
      return;
    }
    if (!built) {
      state.SkipWithError(built.error().text().c_str());
      return;
    }
    if (index.map_count != fixture.maps || index.archives != fixture.packages.size() || index.skipped_count != 0 ||
        index.unreadable_count != 0) {
      state.SkipWithError("the index does not hold every generated map");
      return;
    }
    maps_indexed = index.map_count;
    total.rchar += delta(before->rchar, after->rchar, overhead.rchar);
    total.read_bytes += delta(before->read_bytes, after->read_bytes, overhead.read_bytes);
    total.syscr += delta(before->syscr, after->syscr, overhead.syscr);
    benchmark::DoNotOptimize(index);
  }
  const auto n = state.iterations();
  if (n == 0) return;
  const auto per = [n](std::uint64_t v) { return static_cast<double>(v) / static_cast<double>(n); };
  const auto packages = static_cast<double>(fixture.packages.size());
  state.counters["maps"] = static_cast<double>(maps_indexed);
  state.counters["pk3_MiB_disk"] = static_cast<double>(fixture.disk_bytes) / mib;
  state.counters["rchar_KiB"] = per(total.rchar) / 1024;
  state.counters["rchar_KiB/pk3"] = per(total.rchar) / 1024 / packages;
  state.counters["read_bytes_KiB"] = per(total.read_bytes) / 1024;
  state.counters["read_calls/pk3"] = per(total.syscr) / packages;

  Outcome& outcome = outcomes[name];
  outcome.name = name;
  outcome.fixture = &fixture;
  outcome.cold = cold;
  outcome.iterations = static_cast<std::uint64_t>(n);
  outcome.seconds = seconds / static_cast<double>(n);
  outcome.io = {total.rchar / static_cast<std::uint64_t>(n), total.read_bytes / static_cast<std::uint64_t>(n),
                total.syscr / static_cast<std::uint64_t>(n)};
  outcome.maps_indexed = maps_indexed;
}

void print_summary(const std::map<std::string, Outcome>& outcomes) {
  std::printf(
      "\nMap index summary (per index; bytes read = rchar, the bytes returned by read() calls; device = read_bytes)\n");
  std::printf("%-24s %5s %5s %11s %11s %9s %9s %11s %10s %9s %8s\n", "case", "pk3s", "maps", "entries_MiB", "disk_MiB",
              "time_ms", "us/map", "rchar_KiB", "KiB/pk3", "read%", "dev_KiB");
  for (const auto& [name, o] : outcomes) {
    const Fixture& f = *o.fixture;
    const double packages = static_cast<double>(f.packages.size());
    std::printf("%-24s %5zu %5" PRIu64 " %11.1f %11.1f %9.2f %9.2f %11.1f %10.2f %8.4f%% %8.1f\n", name.c_str(),
                f.packages.size(), o.maps_indexed, static_cast<double>(f.entry_bytes) / mib,
                static_cast<double>(f.disk_bytes) / mib, o.seconds * 1e3,
                o.seconds * 1e6 / static_cast<double>(o.maps_indexed), static_cast<double>(o.io.rchar) / 1024,
                static_cast<double>(o.io.rchar) / 1024 / packages,
                100.0 * static_cast<double>(o.io.rchar) / static_cast<double>(f.disk_bytes),
                static_cast<double>(o.io.read_bytes) / 1024);
  }
  std::printf("(read%% = rchar as a share of the packages' size on disk; entries_MiB = uncompressed)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  if (!read_io()) {
    std::fprintf(stderr, "/proc/self/io is not readable: bytes read cannot be measured\n");
    return 1;
  }
  const IoCounters overhead = probe_overhead();

  fakes::TempFolder root;
  if (root.path().empty()) {
    std::fprintf(stderr, "could not make a temporary folder\n");
    return 1;
  }
  const std::vector<Shape> shapes = {
      {"small-1000", 1000, 3, 0, ZIP_CM_DEFLATE, false},
      {"small-200", 200, 3, 0, ZIP_CM_DEFLATE, false},
      {"stored-200", 200, 3, 20 * mib - 3 * (4 * 1024 + 12), ZIP_CM_STORE, false},
      {"deflated-200", 200, 3, 20 * mib - 3 * (4 * 1024 + 12), ZIP_CM_DEFLATE, true},
      {"entries-200", 200, 3, 0, ZIP_CM_DEFLATE, false, 300},
  };
  std::fprintf(stderr, "generating fixtures in %s ...\n", root.path().c_str());
  const auto generation_started = std::chrono::steady_clock::now();
  std::vector<Fixture> fixtures;
  fixtures.reserve(shapes.size());
  for (const auto& shape : shapes) {
    auto fixture = make_fixture(root.path(), shape);
    if (!fixture) {
      std::fprintf(stderr, "could not generate the fixture %s\n", shape.label.c_str());
      return 1;
    }
    fixtures.push_back(std::move(*fixture));
  }
  ::sync();
  std::fprintf(stderr, "generated in %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - generation_started).count());

  std::map<std::string, Outcome> outcomes;
  for (const auto& fixture : fixtures) {
    const bool large = fixture.shape.filler_bytes > 0;
    const std::string warm = fixture.shape.label + "/warm";
    benchmark::RegisterBenchmark(("BM_MapIndex/" + warm).c_str(),
                                 [warm, &fixture, overhead, &outcomes](benchmark::State& state) {
                                   index_fixture(state, warm, fixture, false, overhead, outcomes);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(large ? 20 : 10);
    if (large && fixture.shape.filler_method == ZIP_CM_STORE) {
      const std::string cold = fixture.shape.label + "/cold";
      benchmark::RegisterBenchmark(("BM_MapIndex/" + cold).c_str(),
                                   [cold, &fixture, overhead, &outcomes](benchmark::State& state) {
                                     index_fixture(state, cold, fixture, true, overhead, outcomes);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(5);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary(outcomes);
  return 0;
}
