// The log filter: comma-separated directives, each a level name ("trace",
// "debug", "info", "warn", "error", "off") for every target, or
// "<target>=<level>" for the targets that begin with <target>. The most
// specific directive that matches a target (the longest target; a bare level
// is the least specific) chooses its level; an event passes when it is at
// least that severe, and an event no directive covers does not pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/logs/event.hpp"
#include "records/result.hpp"

namespace app::logs {

// The environment variable that holds the filter.
inline constexpr const char* filter_variable = "QUILLMAR_LOG";
inline constexpr std::string_view default_filter = "warn,quillmar=info";

class LogFilter {
 public:
  // Fails with the first directive that does not parse. Blanks around
  // directives are ignored; a text without any directive fails too.
  static records::Result<LogFilter, std::string> parse(std::string_view text);
  // The filter from the variable's value when it is set, is valid UTF-8 and
  // parses; otherwise the default.
  static LogFilter from_variable(const std::optional<std::string>& value);
  static LogFilter standard();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;          // empty: every target
    std::optional<Level> level;  // none: off
  };
  std::vector<Directive> directives_;
};

}  // namespace app::logs
