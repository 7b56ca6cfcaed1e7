// The crash marker and the start-up reports.
//
// When the program gives up (a panic, an uncaught exception, or a fatal
// signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) while sharing is on, the
// crash hook leaves "telemetry-crash.json" behind: {"version":..,"location":..}
// in compact form. Everything it needs (the file's path, the JSON text up to
// the location, the sharing flag) is prepared when it is installed; at crash
// time it only opens, writes and closes, which is safe inside a signal
// handler. Then the handling installed before it runs, so the process still
// ends by its original signal.
//
// The next start reports the marker as "$exception", then "app_updated" when
// the version changed, then "app_started".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/telemetry_choice.hpp"
#include "records/telemetry_event.hpp"

namespace app::telemetry {

class Telemetry;

// The folder under which this program's own source files are recorded
// (the build maps the source tree onto it).
inline constexpr std::string_view own_source_prefix = "quillmar/";

// Installs the hook for the rest of the run; a later call only replaces the
// hook's copies of the path, version and flag. Without storage it does
// nothing.
void install_crash_hook(Telemetry& telemetry);

// Gives up on an invariant: records the crash and aborts.
// The file and line are the caller's (the built-ins, since clang 14 cannot
// build libstdc++'s std::source_location).
[[noreturn]] void panic(std::string_view why, const char* file = __builtin_FILE(),
                        std::uint32_t line = __builtin_LINE());

// The crash location of a source file and line: backslashes become "/", an
// absolute path keeps its last three pieces. Writes at most `cap` bytes
// (no terminator) and gives the length; allocates nothing.
std::size_t format_location(std::string_view file, std::uint32_t line, char* out, std::size_t cap);
std::string crash_location(std::string_view file, std::uint32_t line);

// The "$exception" event of a crash marker.
records::TelemetryEvent exception_event(const records::CrashMarker& marker);

// Whether a stored version text counts: after trimming, 1 to 32 ASCII
// letters, digits, "+", "-" or ".".
bool valid_stored_version(std::string_view trimmed);

// Reports a previous crash, an update since the last run, and this start.
void startup_reports(Telemetry& telemetry);

}  // namespace app::telemetry
