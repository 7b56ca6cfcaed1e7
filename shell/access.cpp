#include "shell/access.hpp"

#include <vector>

namespace shell {

Origin origin_of(std::string_view address) {
  Origin origin;
  origin.address = std::string(address);
  if (address.substr(0, kAppOrigin.size()) == kAppOrigin) {
    auto rest = address.substr(kAppOrigin.size());
    // "quillmar://localhost.evil" or "quillmar://localhost:1" are not ours.
    origin.local = rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
  }
  return origin;
}

namespace {

// Matches one "[set]" at pattern[p] against c; returns the position after
// the set, or npos when the set is not closed (then "[" is a plain char).
std::size_t match_set(std::string_view pattern, std::size_t p, char c, bool& matched) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      if (pattern[i] <= c && c <= pattern[i + 2]) hit = true;
      i += 3;
    } else {
      if (pattern[i] == c) hit = true;
      ++i;
    }
  }
  if (i >= pattern.size()) return std::string_view::npos;
  matched = hit != negate;
  return i + 1;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last "*": linear in
  // practice, never recursive on outside data.
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = p++;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p, ++t;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        auto next = match_set(pattern, p, text[t], matched);
        if (next != std::string_view::npos) {
          if (matched) {
            p = next, ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p, ++t;
          continue;
        }
      } else if (pc == text[t]) {
        ++p, ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool entry_matches(const ScopeEntry& entry, std::string_view url,
                   const std::optional<std::string>& with) {
  if (entry.with != with) return false;
  return wildcard_match(entry.url, url);
}

}  // namespace

bool scope_allows(const AccessGrant& grant, std::string_view url,
                  const std::optional<std::string>& with) {
  for (const auto& entry : grant.denied) {
    if (wildcard_match(entry.url, url)) return false;
  }
  for (const auto& entry : grant.allowed) {
    if (entry_matches(entry, url, with)) return true;
  }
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
