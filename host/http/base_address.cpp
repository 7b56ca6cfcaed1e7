#include "host/http/base_address.hpp"

#include <cctype>

namespace host::http {
namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Letters, digits and inner hyphens in dot-separated labels of at most 63
// characters; 253 characters at most. IPv4 addresses pass as names.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // Length of the current label. The loop runs one step past the end, so the last label is closed
  // by the same test as the others: "a..b" and "a." both fail on an empty label.
  std::size_t label = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    const bool end = i == host.size() || host[i] == '.';
    if (end) {
      // label is tested first, which keeps host[i - 1] from being read at i = 0.
      if (label == 0 || host[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const char c = host[i];
    if (!is_alnum(c) && !(c == '-' && label > 0)) return false;
    if (++label > 63) return false;
  }
  return true;
}

// "[" hex digits, colons and dots "]", with at least two colons.
bool is_ipv6_literal(std::string_view host) {
  // The shortest text that passes is "[::]", four characters with two colons.
  if (host.size() < 4 || host.size() > 47 || host.front() != '[' || host.back() != ']') return false;
  int colons = 0;
  for (char c : host.substr(1, host.size() - 2)) {
    if (c == ':') {
      ++colons;
    } else if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.') {
      return false;
    }
  }
  return colons >= 2;
}

records::Result<std::string, BaseAddressError> read_port(std::string_view digits) {
  // Five digits at most keep value below 100000, so the sum cannot overflow. "00080" comes out as
  // "80", while "000080" is refused for its length.
  if (digits.empty() || digits.size() > 5) return records::Err{BaseAddressError::Port};
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return records::Err{BaseAddressError::Port};
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return records::Err{BaseAddressError::Port};
  return std::to_string(value);
}

}  // namespace

std::string_view message(BaseAddressError error) {
  switch (error) {
    case BaseAddressError::Empty: return "the address is empty";
    case BaseAddressError::Scheme: return "the address must start with http:// or https://";
    case BaseAddressError::UserInfo: return "the address must not hold a user name or password";
    case BaseAddressError::Path: return "the address must not hold a path";
    case BaseAddressError::Host: return "the address does not name a host";
    case BaseAddressError::Port: return "the address's port is not a number from 1 to 65535";
  }
  return "the address does not name a host";
}

records::Result<std::string, BaseAddressError> base_address(std::string_view setting) {
  if (setting.empty()) return records::Err{BaseAddressError::Empty};
  std::string scheme = "https";
  std::string_view rest = setting;
  if (const auto mark = setting.find("://"); mark != std::string_view::npos) {
    scheme = lowered(setting.substr(0, mark));
    if (scheme != "http" && scheme != "https") return records::Err{BaseAddressError::Scheme};
    rest = setting.substr(mark + 3);
  }
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // A lone "/" is accepted and left out; "/a", "//" and "?x" are refused.
  if (authority_end != std::string_view::npos && rest.substr(authority_end) != "/") {
    return records::Err{BaseAddressError::Path};
  }
  if (authority.find('@') != std::string_view::npos) return records::Err{BaseAddressError::UserInfo};

  std::string_view host = authority;
  std::string port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon starts a port only after the closing bracket: in "[::1]:80" the bracket is at 4 and
  // the last colon at 5, but in "[::1]" the last colon, at 2, belongs to the address.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    // A bare host name means https with its default port.
    if (setting.find("://") == std::string_view::npos) return records::Err{BaseAddressError::Host};
    host = authority.substr(0, colon);
    auto read = read_port(authority.substr(colon + 1));
    if (!read) return records::Err{read.error()};
    port = std::move(*read);
  }
  if (!is_host_name(host) && !is_ipv6_literal(host)) return records::Err{BaseAddressError::Host};
  std::string out = scheme + "://" + lowered(host);
  if (!port.empty()) out += ":" + port;
  return out;
}

}  // namespace host::http
