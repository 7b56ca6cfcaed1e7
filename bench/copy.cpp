// The game-folder copy against `cp -a`, and how fast a cancel takes hold.
//
// Fixture (written once on the build's disk, in a temporary folder under the
// working folder, removed at the end): a game folder of about 1 GiB in
// about 2,000 files: a 10 MiB program, 1,990 files of 4 to 64 KiB spread
// over 20 folders, and 9 packs of 100 MiB. The page cache is warm: the tree
// was just written and is read once before timing.
//
//   copy     copy_installation with a counting event sink, 5 runs, median
//   cp -a    `cp -a` of the same tree to the same disk, 5 runs, median
//   cancel   20 copies, each cancelled from another thread at a random
//            moment: from the flag to the last byte written (goal: one
//            chunk, under 20 ms) and to the answer after the clean-up
//
// Neither timing includes a sync; the written tree is synced and removed
// between runs. Goal: the copy at 0.9× the throughput of `cp -a` or better.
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
#include <random>
#include <string>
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

std::uint64_t make_tree(const std::filesystem::path& game) {
  std::mt19937_64 rng(20261217);
  std::uint64_t total = 0;
  std::filesystem::create_directories(game / "main");
  write_random(game / "mohaa.exe", 10 * mib, rng);
  total += 10 * mib;
  std::uniform_int_distribution<std::uint64_t> small(4 * kib, 64 * kib);
  for (int i = 0; i < 1990; ++i) {
    const auto folder = game / "main" / ("sound" + std::to_string(i % 20));
    std::filesystem::create_directories(folder);
    const std::uint64_t size = small(rng);
    write_random(folder / ("file" + std::to_string(i) + ".wav"), size, rng);
    total += size;
  }
  for (int i = 0; i < 9; ++i) {
    write_random(game / "main" / ("pak" + std::to_string(i) + ".pk3"), 100 * mib, rng);
    total += 100 * mib;
  }
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string base_text = (std::filesystem::current_path() / "quillmar-bench-copy-XXXXXX").string();
  if (::mkdtemp(base_text.data()) == nullptr) {
    std::fprintf(stderr, "could not make a folder under %s\n", std::filesystem::current_path().c_str());
    return 1;
  }
  const std::filesystem::path base(base_text);
  const auto game = base / "MOHAA";
  std::fprintf(stderr, "writing the fixture in %s ...\n", base.c_str());
  const std::uint64_t total = make_tree(game);
  const auto warmed = copy::walk_game_folder(game);
  if (!warmed) return 1;
  (void)std::system(("cat -- $(find '" + game.string() + "' -type f) > /dev/null").c_str());
  const double total_mib = static_cast<double>(total) / static_cast<double>(mib);

  std::vector<double> copy_seconds, cp_seconds, events_per_second;
  for (int run = 0; run < 5; ++run) {
    const auto target = base / ("copy" + std::to_string(run));
    std::atomic<bool> cancel{false};
    std::uint64_t events = 0;
    const copy::EventSink counting = [&events](std::string_view, std::string) { ++events; };
    const auto started = Clock::now();
    const auto copied = copy::copy_installation(game, target, cancel, counting);
    const double took = seconds_since(started);
    if (!copied) {
      std::fprintf(stderr, "copy failed: %s\n", copied.error().message().c_str());
      return 1;
    }
    copy_seconds.push_back(took);
    events_per_second.push_back(static_cast<double>(events) / took);
    copy::remove_tree(target);
    (void)std::system("sync");

    const auto cp_target = base / ("cp" + std::to_string(run));
    const auto cp_started = Clock::now();
    if (std::system(("cp -a '" + game.string() + "' '" + cp_target.string() + "'").c_str()) != 0) return 1;
    cp_seconds.push_back(seconds_since(cp_started));
    copy::remove_tree(cp_target);
    (void)std::system("sync");
  }

  // Cancels at random moments of the copy.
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
    const int wait = delay_ms(rng);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      const auto now = Clock::now();
      cancel = true;
      flagged = now.time_since_epoch().count();
    });
    const auto copied = copy::copy_installation(game, target, cancel, sink);
    const auto answered = Clock::now();
    canceller.join();
    if (copied) {
      copy::remove_tree(target);
      continue;
    }
    const Clock::time_point flag_time{Clock::duration(flagged.load())};
    to_last_byte.push_back(std::max(0.0, std::chrono::duration<double>(last_write - flag_time).count()));
    to_answer.push_back(std::chrono::duration<double>(answered - flag_time).count());
    chunks_after = std::max(chunks_after, (bytes_last - bytes_then + copy::copy_chunk_bytes - 1) / copy::copy_chunk_bytes);
  }
  copy::remove_tree(base);

  const double copy_rate = total_mib / median(copy_seconds);
  const double cp_rate = total_mib / median(cp_seconds);
  std::printf("\nGame-folder copy of %.0f MiB in 2,000 files (median of 5, warm cache)\n", total_mib);
  std::printf("  copy_installation  %8.1f MiB/s  (%.3f s)\n", copy_rate, median(copy_seconds));
  std::printf("  cp -a              %8.1f MiB/s  (%.3f s)\n", cp_rate, median(cp_seconds));
  std::printf("  ratio              %8.2f x      (goal >= 0.90)\n", copy_rate / cp_rate);
  std::printf("  events             %8.0f /s\n", median(events_per_second));
  if (!to_last_byte.empty()) {
    std::printf("Cancel at random moments (%zu of 20 caught mid-copy)\n", to_last_byte.size());
    std::printf("  flag to last byte  median %.2f ms, max %.2f ms, at most %llu chunk(s) (goal: one, < 20 ms)\n",
                median(to_last_byte) * 1e3, *std::max_element(to_last_byte.begin(), to_last_byte.end()) * 1e3,
                static_cast<unsigned long long>(chunks_after));
    std::printf("  flag to answer     median %.2f ms, max %.2f ms (clean-up included)\n", median(to_answer) * 1e3,
                *std::max_element(to_answer.begin(), to_answer.end()) * 1e3);
  }
  return 0;
}
