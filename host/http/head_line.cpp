/*
 * Sorts one head line into status, field, end or other without copying it: name and value point
 * into the caller's buffer and last only as long as it does. A malformed line is no error; it
 * comes back as Other with its remaining members at their defaults.
 */
#include "host/http/head_line.hpp"

#include <cctype>

namespace host::http {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_token_char(char c) {
  // The cast matters because isalnum is undefined for a negative char.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  for (char allowed : std::string_view("!#$%&'*+-.^_`|~")) {
    if (c == allowed) return true;
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

HeadLine read_head_line(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  HeadLine out;
  if (line.empty()) {
    out.kind = HeadLine::Kind::End;
    return out;
  }
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the space is at 8, so the code fills 9 to 11 and the line needs
    // at least 12 characters.
    if (space == std::string_view::npos || line.size() < space + 4) return out;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
      const char c = line[i];
      if (c < '0' || c > '9') return out;
      status = status * 10 + (c - '0');
    }
    // "HTTP/2 200" passes without a phrase, while "HTTP/1.1 2000" stays Other.
    if (line.size() > space + 4 && line[space + 4] != ' ') return out;
    out.kind = HeadLine::Kind::Status;
    out.status = status;
    return out;
  }
  const auto colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return out;
  for (char c : line.substr(0, colon)) {
    // A blank before the colon or at the start of the line fails here, so such a line is Other.
    if (!is_token_char(c)) return out;
  }
  out.kind = HeadLine::Kind::Field;
  out.name = line.substr(0, colon);
  out.value = trim(line.substr(colon + 1));
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<std::uint64_t> read_length(std::string_view value) {
  // Nineteen nines are below the 64-bit maximum of about 1.8e19, so the sum below cannot overflow.
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace host::http
