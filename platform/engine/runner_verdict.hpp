// The verdicts of the Windows runner check, kept per Wine build, so that a
// later start asks Wine nothing until Wine changes.
//
// A build is known by the runner's path, the file it names once links are
// followed, and that file's size and modification time: an upgrade of Wine
// replaces the file, and a runner set to another Wine names another one.
// A runner that is a script (Debian's "wine" picks /usr/lib/wine/wine when
// the 32-bit part is installed, else wine64) is known by the files it names
// as well, by whether each is there (not by its times: a script may name a
// file it writes to), so that adding the 32-bit part is a change.
// The verdicts live in one small private file of the program's data folder
// ("windows-runner.json"), the newest first, at most `max_runner_verdicts`;
// only a check whose runner started and ended within the bound is kept. A file that does not read is taken for no
// verdicts and is replaced by the next one written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/runner_check.hpp"
#include "records/json/record.hpp"
#include "records/result.hpp"

namespace platform::engine {

inline constexpr std::string_view runner_verdicts_name = "windows-runner.json";
inline constexpr std::size_t max_runner_verdicts = 8;
inline constexpr std::size_t max_runner_verdicts_bytes = 64 * 1024;

// One Wine build, as the file system shows it.
struct RunnerBuild {
  std::string runner;   // the path the profile gives
  std::string program;  // the file it names, links followed
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since the epoch
  // For a script: each absolute path it names, "<path> present" or
  // "<path> absent".
  std::vector<std::string> named;

  bool operator==(const RunnerBuild&) const = default;
};

// The most of a script read, and the most paths taken from it.
inline constexpr std::size_t max_runner_script_bytes = 64 * 1024;
inline constexpr std::size_t max_runner_script_paths = 16;

// The absolute paths a script's text names ("#!" first), each once, in
// order, at most `max_runner_script_paths`; none for any other text.
std::vector<std::string> script_paths(std::string_view text);

// The build of the runner at `runner`; none when it cannot be looked at.
std::optional<RunnerBuild> runner_build(const std::filesystem::path& runner);

struct RunnerVerdict {
  RunnerBuild build;
  bool starts_32bit = false;
  std::string detail;

  bool operator==(const RunnerVerdict&) const = default;
};

struct RunnerVerdicts {
  std::uint32_t v = 1;
  std::vector<RunnerVerdict> verdicts;

  bool operator==(const RunnerVerdicts&) const = default;
};

constexpr auto json_shape(records::json::Of<RunnerBuild>) {
  using records::json::field;
  using R = RunnerBuild;
  return records::json::record<R>("RunnerBuild", field("runner", &R::runner), field("program", &R::program),
                                  field("size", &R::size), field("modified_ns", &R::modified_ns),
                                  field("named", &R::named));
}

constexpr auto json_shape(records::json::Of<RunnerVerdict>) {
  using records::json::field;
  using R = RunnerVerdict;
  return records::json::record<R>("RunnerVerdict", field("build", &R::build), field("starts_32bit", &R::starts_32bit),
                                  field("detail", &R::detail));
}

constexpr auto json_shape(records::json::Of<RunnerVerdicts>) {
  using records::json::field;
  using R = RunnerVerdicts;
  return records::json::record<R>("RunnerVerdicts", field("v", &R::v), field("verdicts", &R::verdicts));
}

// The verdicts in the file at `file`; none kept when it is missing or does
// not read (the caller logs `problem` when it is set).
struct LoadedVerdicts {
  RunnerVerdicts verdicts;
  std::string problem;  // why a file that is there was not read; empty otherwise
};
LoadedVerdicts load_runner_verdicts(const std::filesystem::path& file);

// The kept verdict for `build`, if any.
std::optional<RunnerVerdict> verdict_for(const RunnerVerdicts& verdicts, const RunnerBuild& build);

// `verdicts` with `verdict` first, in place of any earlier one for the same
// runner path, and only the newest `max_runner_verdicts`.
RunnerVerdicts with_verdict(RunnerVerdicts verdicts, RunnerVerdict verdict);

// Writes the verdicts to `file` (the folder made when missing), privately.
// The failure's text, else none.
std::optional<std::string> save_runner_verdicts(const std::filesystem::path& file, const RunnerVerdicts& verdicts);

// What the check of the runner came to, and whether Wine was asked.
struct KnownRunner {
  RunnerCheck check;
  bool remembered = false;  // the verdict of an earlier check of this build
  std::string output;       // what Wine wrote, when it was asked
  std::string problem;      // a verdicts file that did not read or could not be written
};

// The kept verdict for the profile's runner, or, when there is none for its
// build, a check through `launcher` whose verdict is kept in `file`.
KnownRunner known_windows_runner(const host::HostProfile& profile, host::ProcessLauncher& launcher,
                                 const std::filesystem::path& file,
                                 std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace platform::engine
