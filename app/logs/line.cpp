/*
 * Builds the text of one log line as a single string, so that a sink can write it whole.
 * format_line puts the time, level, target, message and fields in order and passes each text it is
 * given through escape_value, whose output holds no raw line feed; the one it appends itself is
 * therefore the only one in the line. The functions share no state.
 */
#include "app/logs/line.hpp"

#include <cstdio>
#include <ctime>

#include "host/display_path.hpp"
#include "records/echo.hpp"

namespace app::logs {
namespace {

void append_hex_escape(std::string& out, unsigned code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
  out += buffer;
}

std::string_view colour_of(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

}  // namespace

std::string utc_timestamp(Clock::time_point time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  long fraction = static_cast<long>(micros % 1'000'000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One
  // microsecond before the epoch gives seconds 0 and fraction -1, which become -1 and 999999, that
  // is 23:59:59.999999 of the day before.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
  return buffer;
}

std::string escape_value(std::string_view raw) {
  const std::string text = host::replace_invalid_utf8(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      append_hex_escape(out, byte);
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F: the C1 controls (the text is valid UTF-8 here).
      append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
      // Skips the continuation byte, which is already in the escape: C2 85 is U+0085, whose number
      // equals its second byte.
      ++i;
    } else if (byte == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      append_hex_escape(out, static_cast<unsigned char>(text[i + 2]) == 0xa8 ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string format_line(Clock::time_point time, Level level, std::string_view target, std::string_view message,
                        Fields fields, bool colour) {
  std::string line = utc_timestamp(time);
  line += ' ';
  const std::string_view name = level_name(level);
  if (colour) line += colour_of(level);
  // The subtraction is unsigned, so a level name must have at most five characters; INFO gets one
  // space, a five-letter name none.
  line.append(5 - name.size(), ' ');
  line += name;
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += escape_value(target);
  line += ": ";
  line += escape_value(message);
  for (const Field& field : fields) {
    line += ' ';
    line += escape_value(field.name);
    line += '=';
    // echo comes first, so that a shortened value cannot end in the middle of an escape.
    line += escape_value(records::echo(field.value));
  }
  line += '\n';
  return line;
}

}  // namespace app::logs
