/*
 * Decides whether a page may open an address, testing it against the grant's denied patterns first
 * and its allowed ones after.
 */
#include "shell/access.hpp"

#include <vector>

#include "config/wildcard.hpp"

namespace shell {

Origin origin_of(std::string_view address) {
  Origin origin;
  origin.address = std::string(address);
  origin.local = config::is_app_address(address);
  return origin;
}

namespace {

// A pattern that does not parse matches nothing.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  auto parsed = config::WildcardPattern::parse(pattern);
  return parsed && parsed->matches(text);
}

bool entry_matches(const ScopeEntry& entry, std::string_view url, const std::optional<std::string>& with) {
  // An entry naming a program fails a request without one, and the reverse.
  if (entry.with != with) return false;
  return wildcard_match(entry.url, url);
}

}  // namespace

bool scope_allows(const AccessGrant& grant, std::string_view url, const std::optional<std::string>& with) {
  for (const auto& entry : grant.denied) {
    auto denied = config::WildcardPattern::parse(entry.url);
    // Denied entries ignore the program, and an unparsable one refuses every address, whereas an
    // unparsable allowed entry is merely passed over.
    if (!denied || denied->matches(url)) return false;
  }
  for (const auto& entry : grant.allowed) {
    if (entry_matches(entry, url, with)) return true;
  }
  // An empty allowed list therefore refuses everything.
  return false;
}

std::string open_refusal_text(std::string_view url, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open url ";
  text += url;
  if (with) {
    text += " with ";
    text += *with;
  }
  return text;
}

}  // namespace shell
