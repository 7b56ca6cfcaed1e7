/*
 * Parses the filter text into a list of directives and decides from that list whether an event
 * passes. Parsing stops at the first error and yields no partial filter; the variable's reader
 * then falls back to the standard filter as a whole. A parsed filter holds between 1 and 256
 * directives, and the check reads them without changing them.
 */
#include "app/logs/filter.hpp"

#include <array>
#include <utility>

#include "host/display_path.hpp"

namespace app::logs {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the first word is lowered, so the second must already be in lower case.
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != b[i]) return false;
  }
  return true;
}

// The level a directive names: a level, or none for "off"; fails for any
// other word.
records::Result<std::optional<Level>, std::string> level_of(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> names{{
      {"trace", Level::Trace},
      {"debug", Level::Debug},
      {"info", Level::Info},
      {"warn", Level::Warn},
      {"error", Level::Error},
  }};
  for (const auto& [name, level] : names) {
    if (same_word(word, name)) return std::optional<Level>(level);
  }
  if (same_word(word, "off")) return std::optional<Level>();
  return records::Err{std::string("not a log level: ") + std::string(word)};
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return "ERROR";
}

records::Result<LogFilter, std::string> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  // A filter has a handful of directives; a text with thousands is not one.
  constexpr std::size_t max_directives = 256;
  std::size_t start = 0;
  // The bound includes the text's size, so an empty text and the end after a last comma each give
  // one empty piece, which is skipped. For "warn," the start goes from 0 to 5 to 6, and the loop
  // ends.
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    if (filter.directives_.size() == max_directives) return records::Err{std::string("too many log directives")};
    Directive directive;
    std::string_view level_word = piece;
    // The split is at the first equals sign, so "a=b=info" has target a and level word "b=info",
    // which is refused.
    if (const auto equals = piece.find('='); equals != std::string_view::npos) {
      directive.target = std::string(trim(piece.substr(0, equals)));
      level_word = trim(piece.substr(equals + 1));
      if (directive.target.empty())
        return records::Err{std::string("a log directive has no target: ") + std::string(piece)};
    }
    auto level = level_of(level_word);
    if (!level) return records::Err{level.error()};
    directive.level = *level;
    filter.directives_.push_back(std::move(directive));
  }
  if (filter.directives_.empty()) return records::Err{std::string("no log directive")};
  return filter;
}

// The result is dereferenced unchecked, so the default text must always parse.
LogFilter LogFilter::standard() { return *parse(default_filter); }

LogFilter LogFilter::from_variable(const std::optional<std::string>& value) {
  // Replacing invalid sequences leaves valid UTF-8 unchanged, so any difference means the value
  // was not valid.
  if (!value || host::replace_invalid_utf8(*value) != *value) return standard();
  auto parsed = parse(*value);
  return parsed ? std::move(*parsed) : standard();
}

// Targets match as plain text prefixes, not by module. Under "warn,quillmar=info", the target
// quillmar_app::join matches both directives and takes info, the longer one, so Info passes and
// Debug does not; a target tray takes warn.
bool LogFilter::enabled(Level level, std::string_view target) const {
  const Directive* chosen = nullptr;
  for (const auto& directive : directives_) {
    if (!target.starts_with(directive.target)) continue;
    // Later directives of the same specificity win.
    if (!chosen || directive.target.size() >= chosen->target.size()) chosen = &directive;
  }
  if (!chosen || !chosen->level) return false;
  // Relies on the levels being declared from least to most severe.
  return level >= *chosen->level;
}

}  // namespace app::logs
