// Whether the Windows runner (Wine) can start the game's programs, which
// are 32-bit Windows programs: a Wine built for 64-bit programs alone finds
// the runner and the game and still cannot start it. The check starts a
// small 32-bit program of our own through the runner and waits for it
// within a bound.
//
// It leaves nothing of Wine's behind and shows nothing: Wine runs in a Wine
// prefix of our own inside a locked staging folder (never the player's
// ~/.wine or $WINEPREFIX) and with Wine's temporaries there, with no display to open a window on, no Gecko or
// Mono installer and no menu entries, its output in a file of that folder.
// Afterwards the prefix's Wine server is ended (`wineserver -k`, beside the
// runner) and the folder removed, whether the program ended or not; a
// check killed part-way leaves an unlocked staging folder, which the sweep
// at the next start removes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/process_launcher.hpp"
#include "host/profile.hpp"
#include "records/json/record.hpp"

namespace platform::engine {

struct RunnerCheck {
  // The runner's path as text; none when the host has no runner.
  std::optional<std::string> runner;
  // Whether the runner started the 32-bit program and it ended well; none
  // when there is no runner or the check could not tell (the runner took
  // longer than the bound, as a first start that makes the Wine prefix may).
  std::optional<bool> starts_32bit;
  // What went wrong, for the log and the page's detail; empty when it went well.
  std::string detail;
};

constexpr auto json_shape(records::json::Of<RunnerCheck>) {
  using records::json::field;
  return records::json::record<RunnerCheck>("RunnerCheck", field("runner", &RunnerCheck::runner),
                                            field("starts_32bit", &RunnerCheck::starts_32bit),
                                            field("detail", &RunnerCheck::detail));
}

// The status the small program ends with. A Wine that cannot start a
// 32-bit program may still end with 0, so only this status counts as the
// program having run.
inline constexpr int small_program_status = 90;

// The bytes of a 32-bit Windows console program (i386, PE32) that does
// nothing and ends with `small_program_status`: no imports, one code section.
std::string small_32bit_program();

// The most of Wine's output kept for the log.
inline constexpr std::size_t max_runner_output_bytes = 64 * 1024;

struct RunnerCheckRun {
  RunnerCheck check;
  std::string output;  // what Wine wrote, for the log alone
  // The runner started and exited within the bound: the verdict is the
  // build's, not that of a moment (a start the system refused, a slow run,
  // a signal).
  bool ended = false;
};

// What the runner's processes are started with in the check's `folder`:
// the prefix "prefix" there, that folder for Wine's own temporaries (its
// server's socket among them), nothing logged, no window, no installers, no
// menu entries.
std::vector<host::EnvironmentChange> runner_check_environment(const std::filesystem::path& folder);

// Starts that program through `launcher` (which starts Windows programs
// through the profile's runner) and waits at most `bound`. Blocking.
RunnerCheckRun check_windows_runner(const host::HostProfile& profile, host::ProcessLauncher& launcher,
                                    std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace platform::engine
