// Whether the Windows runner (Wine) can start the game's programs, which
// are 32-bit Windows programs: a Wine built for 64-bit programs alone finds
// the runner and the game and still cannot start it. The check starts a
// small 32-bit program of our own through the runner, once, in a private
// folder of its own, and waits for it within a bound.
#pragma once

#include <chrono>
#include <optional>
#include <string>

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

// Starts that program through `launcher` (which starts Windows programs
// through the profile's runner) and waits at most `bound`. Blocking.
RunnerCheck check_windows_runner(const host::HostProfile& profile, host::ProcessLauncher& launcher,
                                 std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace platform::engine
