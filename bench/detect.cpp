// Game folder detection on a machine with many Wine prefixes and no game:
// 32 prefixes under ~/Games, each with a 2 MiB system.reg (thousands of
// class keys, a few uninstall entries of other programs), and nothing that
// identifies anywhere. Three timings, page cache warm:
//
//   Scan    the store scan of every prefix's registry (both roots, both views)
//   Grep    `grep -c '^\['` over the same 32 files, for scale (one process)
//   Detect  the whole detect_install search: prefixes, registries, candidates
//
// Goals: the scan within 1.5 times grep; the whole detection within 200 ms.
//
//   build/bench/bench_detect
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/installation/detect_install.hpp"
#include "core/install/discovery.hpp"
#include "core/install/wine_source.hpp"
#include "host/wine/prefix.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int prefix_count = 32;
constexpr std::size_t registry_bytes = 2 * 1024 * 1024;

std::string system_reg(int seed) {
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
  char line[512];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(line, sizeof line,
                  "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{%08X-0000-0000-0000-%012d}] "
                  "1700000000\n#time=1d9a1b2c3d4e5f6\n\"DisplayName\"=\"Other Program %d\"\n"
                  "\"InstallLocation\"=\"C:\\\\Program Files\\\\Other %d\\\\\"\n\"EstimatedSize\"=dword:00001000\n\n",
                  seed, i, i, i);
    text += line;
  }
  for (int i = 0; text.size() < registry_bytes; ++i) {
    std::snprintf(line, sizeof line,
                  "[Software\\\\Classes\\\\CLSID\\\\{%08X-%04X-4000-8000-%012d}\\\\InprocServer32] 1700000000\n"
                  "#time=1d9a1b2c3d4e5f6\n@=\"C:\\\\windows\\\\system32\\\\component%d.dll\"\n"
                  "\"ThreadingModel\"=\"Both\"\n\"Data\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,\\\n"
                  "  11,12,13,14\n\n",
                  seed, i & 0xFFFF, i, i);
    text += line;
  }
  return text;
}

struct Machine {
  fakes::TempFolder home;
  std::vector<fs::path> prefixes;
  std::string files;  // the registry files, quoted for the shell

  Machine() {
    for (int i = 0; i < prefix_count; ++i) {
      const std::string where = "Games/prefix-" + std::to_string(100 + i);
      home.folder(where + "/drive_c/Program Files");
      home.folder(where + "/drive_c/Program Files (x86)");
      const fs::path reg = home.write(where + "/system.reg", system_reg(i));
      prefixes.push_back(home / where);
      files += " '" + reg.string() + "'";
    }
  }
  host::EnvironmentLookup env() const {
    return [home = home.path().string()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    };
  }
};

const Machine& machine() {
  static const Machine made;
  return made;
}

void Scan(benchmark::State& state) {
  const auto& m = machine();
  for (auto _ : state) {
    for (const auto& prefix : m.prefixes) {
      core::install::WineRegistrySource source(prefix);
      auto snapshots = core::install::scan_store_registry(source);
      if (!snapshots || snapshots->size() != 6) state.SkipWithError("the scan did not read the six entries");
      benchmark::DoNotOptimize(snapshots);
    }
  }
}

void Grep(benchmark::State& state) {
  const std::string command = "grep -c '^\\[' " + machine().files + " >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
}

void Detect(benchmark::State& state) {
  const auto& m = machine();
  app::telemetry::Telemetry telemetry(m.home / "telemetry", "1.0.0", std::nullopt, std::nullopt, false);
  const auto env = m.env();
  if (host::wine::find_prefixes(env).size() != prefix_count) state.SkipWithError("the prefixes were not found");
  for (auto _ : state) {
    auto found = app::installation::detect_install(std::nullopt, telemetry, env);
    if (!found || *found) state.SkipWithError("a game was found where there is none");
  }
}

BENCHMARK(Scan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Grep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Detect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
