// Structured log events: a level, a target (the emitting module's path), a
// fixed message and named fields. Any thread may write them; they reach the
// one process-wide sink installed by `app::logs::init` (events written before
// it exists are lost).
//
//   app::logs::warn("quillmar_app::tray", "could not update the tray icon",
//                   {{"error", text}});
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace app::logs {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// One named field and its value in display form (paths as displayed, errors
// as their messages, numbers in decimal). The value is written escaped.
struct Field {
  Field(std::string_view name, std::string_view value) : name(name), value(value) {}
  Field(std::string_view name, const std::string& value) : name(name), value(value) {}
  Field(std::string_view name, const char* value) : name(name), value(value ? value : "") {}
  template <std::integral N>
  requires(!std::same_as<N, bool> && !std::same_as<N, char>) Field(std::string_view name, N number)
      : name(name), value(std::to_string(number)) {}
  Field(std::string_view name, bool flag) : name(name), value(flag ? "true" : "false") {}

  std::string_view name;
  std::string value;
};

using Fields = std::initializer_list<Field>;

// Writes one event when the installed filter lets it pass.
void write(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::Warn, target, message, fields);
}

}  // namespace app::logs
