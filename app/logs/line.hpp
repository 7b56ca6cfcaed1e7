// The log line: time in UTC with microseconds, the level right-aligned in
// five columns, the target, the message and each field as name=value:
//
//   2026-03-01T09:30:00.000000Z  INFO quillmar_app::logs: starting Quillmar app shell log_path=/home/p/...
//
// Values are written without quotes, but every control character in them
// (line feeds, carriage returns, escape sequences, Unicode line separators)
// is escaped, so that no outside text (a server's name, an error's message)
// can start a line of its own or colour the terminal. A value of more than
// 200 characters is cut to its first 200 and "…", so that no outside text
// makes a line of its size.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/logs/event.hpp"

namespace app::logs {

using Clock = std::chrono::system_clock;

// "2026-03-01T09:30:00.000000Z".
std::string utc_timestamp(Clock::time_point time);

// The text as it is written into a line: valid UTF-8, with "\n", "\r", "\t"
// for those characters and "\u{..}" (hex) for every other control character
// (C0, DEL, C1) and for U+2028 and U+2029. Anything else is unchanged.
std::string escape_value(std::string_view text);

// One whole line, ended by a line feed. With `colour` the level carries an
// ANSI colour (for a terminal).
std::string format_line(Clock::time_point time, Level level, std::string_view target, std::string_view message,
                        Fields fields = {}, bool colour = false);

}  // namespace app::logs
