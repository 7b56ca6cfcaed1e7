// The game-folder copy against `cp -a`, and how fast a cancel takes hold.
//
// Fixtures (written once on the build's disk, in a temporary folder under
// the working folder, removed at the end), each with a 10 MiB program that
// identification hashes:
//   large   2 GiB: the program and 20 packs of 102 MiB
//           (BENCH_COPY_LARGE_MIB=N sets another size for the packs)
//   many    20,000 files of 4 to 64 KiB in 200 folders
//   few     1,000 files of 4 to 64 KiB in 20 folders
// The page cache is warm: each tree was just written and is read once
// before timing.
//
//   copy     copy_installation with a counting event sink, median of 3
//   cp -a    `cp -a` of the same tree to the same disk, median of 3
//   cancel   20 copies of the large folder, each cancelled from another
//            thread at a random moment: from the flag to the last byte
//            written (goal: one chunk, under 20 ms) and to the answer
//            after the clean-up; every step's event is let through here
//
// Neither timing includes a sync; the fixture is synced before, and the
// written tree synced and removed between runs, which alternate. Goal: the
// copy at 0.97x the throughput of `cp -a` or better on each folder.
//
//   build/bench/bench_copy
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/installation_copy/copy.hpp"
#include "platform/installation_copy/tree.hpp"

namespace {

namespace copy = platform::installation_copy;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;

void write_random(const std::filesystem::path& file, std::uint64_t size, std::mt19937_64& rng) {
  std::vector<std::uint64_t> block(mib / 8);
  std::ofstream out(file, std::ios::binary);
  while (size > 0) {
    for (auto& word : block) word = rng();
    const std::uint64_t n = std::min<std::uint64_t>(size, mib);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

// The program, then `files` files of 4 to 64 KiB spread over `folders`
// folders, then `packs` packs of `pack_mib` MiB; the bytes written.
std::uint64_t make_tree(const std::filesystem::path& game, int files, int folders, int packs, std::uint64_t pack_mib) {
  std::mt19937_64 rng(20261217);
  std::uint64_t total = 0;
  std::filesystem::create_directories(game / "main");
  write_random(game / "mohaa.exe", 10 * mib, rng);
  total += 10 * mib;
  std::uniform_int_distribution<std::uint64_t> small(4 * kib, 64 * kib);
  for (int i = 0; i < files; ++i) {
    const auto folder = game / "main" / ("sound" + std::to_string(i % folders));
    std::filesystem::create_directories(folder);
    const std::uint64_t size = small(rng);
    write_random(folder / ("file" + std::to_string(i) + ".wav"), size, rng);
    total += size;
  }
  for (int i = 0; i < packs; ++i) {
    write_random(game / "main" / ("pak" + std::to_string(i) + ".pk3"), pack_mib * mib, rng);
    total += pack_mib * mib;
  }
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Fixture {
  const char* name;
  int files;
  int folders;
  int packs;
  std::uint64_t pack_mib;
};

struct Measured {
  double copy_seconds;
  double cp_seconds;
  double events;
  std::uint64_t bytes;
  std::uint64_t files;
};

// Written out (so that no copy runs beside the fixture's own write-back) and
// read once.
bool warm(const std::filesystem::path& game) {
  (void)std::system("sync");
  if (!copy::walk_game_folder(game)) return false;
  return std::system(("find '" + game.string() + "' -type f -exec cat -- {} + > /dev/null").c_str()) == 0;
}

// Copies `game` three times each way, alternating which goes first;
// nothing when a copy fails.
std::optional<Measured> compare_with_cp(const std::filesystem::path& base, const std::filesystem::path& game,
                                        std::uint64_t total, std::uint64_t files) {
  std::vector<double> copy_seconds, cp_seconds, events_seen;
  const auto run_cp = [&](int run) {
    const auto cp_target = base / ("cp" + std::to_string(run));
    const auto cp_started = Clock::now();
    if (std::system(("cp -a '" + game.string() + "' '" + cp_target.string() + "'").c_str()) != 0) return false;
    cp_seconds.push_back(seconds_since(cp_started));
    copy::remove_tree(cp_target);
    (void)std::system("sync");
    return true;
  };
  for (int run = 0; run < 3; ++run) {
    if (run % 2 == 1 && !run_cp(run)) return std::nullopt;
    const auto target = base / ("copy" + std::to_string(run));
    std::atomic<bool> cancel{false};
    std::uint64_t events = 0;
    const copy::EventSink counting = [&events](std::string_view, std::string) { ++events; };
    const auto started = Clock::now();
    const auto copied = copy::copy_installation(game, target, cancel, counting);
    const double took = seconds_since(started);
    if (!copied) {
      std::fprintf(stderr, "copy failed: %s\n", copied.error().message().c_str());
      return std::nullopt;
    }
    copy_seconds.push_back(took);
    events_seen.push_back(static_cast<double>(events));
    copy::remove_tree(target);
    (void)std::system("sync");
    if (run % 2 == 0 && !run_cp(run)) return std::nullopt;
  }
  return Measured{median(copy_seconds), median(cp_seconds), median(events_seen), total, files};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::uint64_t large_pack_mib = 102;
  if (const char* asked = std::getenv("BENCH_COPY_LARGE_MIB"); asked && std::atoi(asked) > 0)
    large_pack_mib = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::atoi(asked)) / 20);
  const Fixture fixtures[] = {
      {"large", 0, 1, 20, large_pack_mib},
      {"many", 20000, 200, 0, 0},
      {"few", 1000, 20, 0, 0},
  };

  std::string base_text = (std::filesystem::current_path() / "quillmar-bench-copy-XXXXXX").string();
  if (::mkdtemp(base_text.data()) == nullptr) {
    std::fprintf(stderr, "could not make a folder under %s\n", std::filesystem::current_path().c_str());
    return 1;
  }
  const std::filesystem::path base(base_text);

  std::printf("\nGame-folder copy against cp -a (median of 3, warm cache)\n");
  std::printf("  %-6s %9s %7s %10s %10s %7s %8s\n", "folder", "MiB", "files", "copy MiB/s", "cp MiB/s", "ratio",
              "events");
  bool all_met = true;
  for (const auto& fixture : fixtures) {
    const auto game = base / fixture.name / "MOHAA";
    std::fprintf(stderr, "writing the %s fixture in %s ...\n", fixture.name, game.c_str());
    const std::uint64_t total = make_tree(game, fixture.files, fixture.folders, fixture.packs, fixture.pack_mib);
    if (!warm(game)) return 1;
    const auto measured = compare_with_cp(base / fixture.name, game, total,
                                          static_cast<std::uint64_t>(fixture.files + fixture.packs + 1));
    if (!measured) return 1;
    const double total_mib = static_cast<double>(total) / static_cast<double>(mib);
    const double copy_rate = total_mib / measured->copy_seconds;
    const double cp_rate = total_mib / measured->cp_seconds;
    all_met = all_met && copy_rate / cp_rate >= 0.97;
    std::printf("  %-6s %9.0f %7llu %10.1f %10.1f %6.2fx %8.0f   (copy %.3f s, cp -a %.3f s)\n", fixture.name,
                total_mib, static_cast<unsigned long long>(measured->files), copy_rate, cp_rate, copy_rate / cp_rate,
                measured->events, measured->copy_seconds, measured->cp_seconds);
    std::fflush(stdout);
    if (std::string_view(fixture.name) != "large") copy::remove_tree(base / fixture.name);
  }
  std::printf("  goal: ratio >= 0.97 on each folder: %s\n", all_met ? "met" : "NOT met");

  // Cancels at random moments of the copy of the large folder, with every
  // step's event let through so that the last byte written is seen.
  const auto game = base / "large" / "MOHAA";
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> delay_ms(2, 200);
  std::vector<double> to_last_byte, to_answer;
  std::uint64_t chunks_after = 0;
  for (int run = 0; run < 20; ++run) {
    const auto target = base / "cancelled";
    std::atomic<bool> cancel{false};
    std::atomic<Clock::rep> flagged{0};
    Clock::time_point last_write{};
    std::uint64_t bytes_then = 0, bytes_last = 0;
    const copy::EventSink sink = [&](std::string_view, std::string json) {
      const auto at = json.find("\"copied_bytes\":");
      const std::uint64_t bytes = std::strtoull(json.c_str() + at + 15, nullptr, 10);
      if (bytes != bytes_last) last_write = Clock::now();
      if (!cancel.load()) bytes_then = bytes;
      bytes_last = bytes;
    };
    copy::CopySeams seams;
    auto stepped = std::make_shared<copy::ProgressPacer::Clock::time_point>();
    seams.now = [stepped] { return *stepped += copy::progress_interval; };
    const int wait = delay_ms(rng);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      const auto now = Clock::now();
      cancel = true;
      flagged = now.time_since_epoch().count();
    });
    const auto copied = copy::copy_installation(game, target, cancel, sink, seams);
    const auto answered = Clock::now();
    canceller.join();
    if (copied) {
      copy::remove_tree(target);
      continue;
    }
    const Clock::time_point flag_time{Clock::duration(flagged.load())};
    to_last_byte.push_back(std::max(0.0, std::chrono::duration<double>(last_write - flag_time).count()));
    to_answer.push_back(std::chrono::duration<double>(answered - flag_time).count());
    const std::uint64_t step = copy::copy_chunk_bytes;  // every file of this folder is copied in chunks
    chunks_after = std::max(chunks_after, (bytes_last - bytes_then + step - 1) / step);
  }
  copy::remove_tree(base);

  if (!to_last_byte.empty()) {
    std::printf("Cancel at random moments (%zu of 20 caught mid-copy)\n", to_last_byte.size());
    std::printf(
        "  flag to last byte  median %.2f ms, max %.2f ms, at most %llu chunk(s) "
        "(goal: one, < 20 ms)\n",
        median(to_last_byte) * 1e3, *std::max_element(to_last_byte.begin(), to_last_byte.end()) * 1e3,
        static_cast<unsigned long long>(chunks_after));
    std::printf("  flag to answer     median %.2f ms, max %.2f ms (clean-up included)\n", median(to_answer) * 1e3,
                *std::max_element(to_answer.begin(), to_answer.end()) * 1e3);
  }
  return 0;
}
