// Description text cleaning: moh-db's HTML-flavoured texts become compact
// plain text (no markup, no blank lines, single spaces, "\n" between lines).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::content::catalogue {

// The cleaned text, or none when nothing but white space is left. Pure.
std::optional<std::string> clean_text(std::string_view text);

// The words of one line, split at runs of Unicode white space.
std::vector<std::string_view> line_words(std::string_view line);

// Each line of `text` (split at "\n") with its words joined by single
// spaces, handed to `each` in order; lines without words are skipped.
void collapse_line_whitespace(std::string_view text, const std::function<void(std::string)>& each);

// The collapsed non-empty lines, in order.
std::vector<std::string> collapsed_lines(std::string_view text);

}  // namespace core::content::catalogue
