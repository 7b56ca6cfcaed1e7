/*
 * Turns raw text into the parts of an http or https address, resolves references against a base
 * and writes the parts back as text. parse_http_url cleans the input, splits off scheme,
 * credentials, host and port, and leaves path, query and fragment to fill_path, which
 * resolve_http_url also uses. The parts are percent-encoded as they are stored, so href only joins
 * them, and code that sets a part directly must encode it first. form_urlencoded stands apart and
 * follows the rules of form bodies.
 */
#include "core/content/url.hpp"

#include <array>
#include <vector>

#include "host/display_path.hpp"

namespace core::content {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Expects a character that is_hex accepts; others give a meaningless number.
int hex_value(char c) { return is_digit(c) ? c - '0' : (lower(c) - 'a' + 10); }

// The part of the address a text goes into, which decides what must be encoded there.
enum class Set { Fragment, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so an escape already present, such as "%20", passes unchanged and
// does not become "%2520".
bool in_set(unsigned char b, Set set) {
  if (b < 0x20 || b > 0x7E) return true;  // C0 controls, DEL and everything past ASCII
  switch (b) {
    case ' ':
    case '"':
    case '<':
    case '>': return true;
    case '`': return set != Set::SpecialQuery;
    // Outside the fragment a raw '#' would start one when the address is read again.
    case '#': return set != Set::Fragment;
    case '\'': return set == Set::SpecialQuery;
    case '?':
    case '{':
    case '}': return set == Set::Path || set == Set::Userinfo;
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return set == Set::Userinfo;
    default: return false;
  }
}

void encode_into(std::string& out, std::string_view text, Set set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Works byte by byte, so a character of several bytes gives several escapes: C3 A9 becomes
  // "%C3%A9".
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (in_set(b, set)) {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist. "%41" becomes "A", while "%4" at the end or "%zz" is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size() + 0 && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A number of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
// None for anything else; values past 32 bits are kept as "too big".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The length tests leave a lone "0" decimal. A bare "0x" has no digits left after the prefix and
  // counts as 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    // "010" is 8, and "08" is no number, since 8 is not an octal digit.
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex(c))
      digit = hex_value(c);
    else if ((radix == 10 && is_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
      digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap lies above every limit parse_ipv4 sets (at most 2^32), so the value is still
    // refused. It also keeps the next multiplication by 16 within 64 bits, however long the text
    // is.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;  // too big either way
  }
  return value;
}

// Returns at least one part, even for empty text, so callers may use back() unchecked. "a." gives
// "a" and "".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    // Digits alone are enough, even when they form no valid number: "a.09" is sent to parse_ipv4
    // and refused there instead of passing as a name.
    if (digits) return true;
  }
  // What is left to find here is the hexadecimal form, such as "0x1f".
  return ipv4_number(last).has_value();
}

records::Result<std::string, UrlError> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return records::Err{UrlError::InvalidHost};
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = ipv4_number(part);
    if (!n) return records::Err{UrlError::InvalidHost};
    numbers.push_back(*n);
  }
  // Every number but the last fills exactly one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return records::Err{UrlError::InvalidHost};
  // The last number fills all the bytes that remain: with two numbers the limit is 2^24, with four
  // it is 2^8.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return records::Err{UrlError::InvalidHost};
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

records::Result<std::string, UrlError> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // The index of the piece after "::", or none while no "::" was seen.
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // Reads as NUL past the end, so looking ahead needs no separate bounds test.
  const auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
  const auto fail = records::Err{UrlError::InvalidHost};
  if (at(i) == ':') {
    if (at(i + 1) != ':') return fail;
    i += 2;
    // "::" uses up one piece itself, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return fail;
    // The colon after a group was consumed with that group, so a colon here is the second of a
    // "::". An address may hold just one of those.
    if (input[i] == ':') {
      if (compress) return fail;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && i < input.size() && is_hex(input[i])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[i]));
      ++i;
      ++length;
    }
    // A dot means the digits just read began an IPv4 tail. They were read as hexadecimal, so the
    // position steps back by their count and they are read again as decimal.
    if (at(i) == '.') {
      if (length == 0) return fail;
      i -= length;
      // The tail fills two pieces, so at most six may stand before it.
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (i < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[i] == '.' && numbers_seen < 4)
            ++i;
          else
            return fail;
        }
        if (!is_digit(at(i))) return fail;
        while (is_digit(at(i))) {
          const unsigned n = static_cast<unsigned>(input[i] - '0');
          if (!ipv4_piece)
            ipv4_piece = n;
          else if (*ipv4_piece == 0)
            return fail;
          else
            ipv4_piece = *ipv4_piece * 10 + n;
          if (*ipv4_piece > 255) return fail;
          ++i;
        }
        // Two numbers share one piece: "1.2" gives 0x0102. The index moves on after the second and
        // the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single colon at the end is refused. In "1::" another colon follows, so it gets past this
      // test.
      if (i >= input.size()) return fail;
    } else if (i < input.size()) {
      // Reached by characters that are not hexadecimal and by the fifth digit of a group.
      return fail;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces that follow "::" to the end and leaves zeros in the gap. "1::2" was stored
    // as 1, 0, 2 with compress at 2; one swap brings the 2 from index 2 to index 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must have been written out.
    return fail;
  }
  // The first longest run of two or more zero pieces is written "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t k = 0; k < 8;) {
    if (address[k] != 0) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < 8 && address[end] == 0) ++end;
    // The best length starts at 1, so a single zero piece never wins, and the strict comparison
    // keeps the earlier of two equal runs.
    if (end - k > best_length) {
      best_start = k;
      best_length = end - k;
    }
    k = end;
  }
  std::string out = "[";
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t k = 0; k < 8; ++k) {
    if (k == best_start) {
      // The piece before the run has already written its colon, so one more completes the "::".
      // Only a run at the very start must write both.
      out += k == 0 ? "::" : ":";
      k += best_length - 1;
      continue;
    }
    std::string hex;
    // Writes at least one digit, so zero becomes "0", and no leading zeros.
    for (unsigned v = address[k];; v >>= 4) {
      hex.insert(hex.begin(), digits[v & 0xF]);
      if (v < 16) break;
    }
    out += hex;
    if (k != 7) out += ':';
  }
  return out + "]";
}

records::Result<std::string, UrlError> parse_host(std::string_view input) {
  if (input.empty()) return records::Err{UrlError::EmptyHost};
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return records::Err{UrlError::InvalidHost};
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes before the checks below, so an escaped delimiter cannot slip through: "a%2Fb"
  // becomes "a/b" and is refused.
  std::string domain = percent_decode(input);
  for (char& c : domain) {
    // The text counts as an internationalised name if it is valid UTF-8 and as an invalid host
    // otherwise.
    if (static_cast<unsigned char>(c) >= 0x80)
      return records::Err{host::replace_invalid_utf8(domain) == domain ? UrlError::NonAsciiHost
                                                                       : UrlError::InvalidHost};
    c = lower(c);
  }
  // '%' is on the list as well, which refuses escapes that percent_decode could not read.
  static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
  for (const char c : domain)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || forbidden.find(c) != std::string_view::npos)
      return records::Err{UrlError::InvalidHost};
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

// The path, query and fragment of `rest` (which starts where the path
// starts) on top of `segments`, the path segments already there; the one
// separator in front of the path is dropped when `leading_separator`.
void fill_path(Url& url, std::string_view rest, std::vector<std::string> segments, bool leading_separator) {
  std::string_view path_part = rest;
  url.query.reset();
  url.fragment.reset();
  // The fragment is cut off before the query is looked for, because a '?' after '#' belongs to the
  // fragment: "/a#b?c" has the fragment "b?c" and no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment.emplace();
    encode_into(*url.fragment, rest.substr(hash + 1), Set::Fragment);
    path_part = rest.substr(0, hash);
  }
  if (const auto question = path_part.find('?'); question != std::string_view::npos) {
    // A '?' with nothing behind it gives a query that is present but empty, and href writes the
    // '?' back.
    url.query.emplace();
    encode_into(*url.query, path_part.substr(question + 1), Set::SpecialQuery);
    path_part = path_part.substr(0, question);
  }
  if (leading_separator && !path_part.empty()) path_part.remove_prefix(1);

  // Dots written as escapes count as dots, so "%2e%2e" climbs a folder just as ".." does.
  const auto is_dot = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
  const auto is_double_dot = [](std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
  };
  for (;;) {
    const auto end = path_part.find_first_of("/\\");
    const std::string_view segment = path_part.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      // At the root there is nothing to remove, so surplus ".." segments have no effect.
      if (!segments.empty()) segments.pop_back();
      // The empty segment keeps the trailing slash: "/a/b/.." becomes "/a/".
      if (last) segments.emplace_back();
    } else if (is_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      encode_into(encoded, segment, Set::Path);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    path_part.remove_prefix(end + 1);
  }
  url.path.clear();
  // The last round of the loop adds a segment in each branch, so the path is never empty and
  // starts with '/'. An address without a path gets "/".
  for (const auto& segment : segments) url.path += '/' + segment;
}

// Leading and trailing controls and spaces go; tabs and line breaks go
// wherever they stand; bytes that are not UTF-8 stand for U+FFFD.
std::string clean_input(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string text;
  for (const char c : host::replace_invalid_utf8(raw))
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  return text;
}

// The length of a leading "scheme:" without its colon, or none.
std::optional<std::size_t> scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  std::size_t colon = 0;
  // Any name before a colon passes as a scheme: in "localhost:8080/x" it is "localhost", which
  // parse_http_url then refuses as not http.
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon == text.size() || text[colon] != ':') return std::nullopt;
  return colon;
}

}  // namespace

std::string_view message(UrlError error) {
  switch (error) {
    case UrlError::NoScheme: return "the address has no scheme";
    case UrlError::NotHttp: return "the address is not an http or https address";
    case UrlError::Credentials: return "the address has credentials and no host";
    case UrlError::EmptyHost: return "the address has no host";
    case UrlError::InvalidHost: return "the address has an invalid host";
    case UrlError::NonAsciiHost: return "the address has an internationalised host name";
    case UrlError::InvalidPort: return "the address has an invalid port";
  }
  return "the address is invalid";
}

std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    // A password without a user name still needs the colon in front to be read as a password.
    if (!password.empty()) out += ':' + password;
    out += '@';
  }
  out += host;
  if (port) out += ':' + std::to_string(*port);
  out += path;
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

std::string Url::request_address() const {
  // Works on a copy, so the caller's address keeps its fragment. A fragment is meant for the
  // client and is not part of an HTTP request.
  Url sent = *this;
  sent.fragment.reset();
  return sent.href();
}

records::Result<Url, UrlError> parse_http_url(std::string_view raw) {
  const std::string text = clean_input(raw);
  // This view points into the cleaned text, which has to outlive it; the parts of the result are
  // copies.
  std::string_view rest = text;

  Url url;
  const auto colon_at = scheme_length(rest);
  if (!colon_at) return records::Err{UrlError::NoScheme};
  const std::size_t colon = *colon_at;
  for (const char c : rest.substr(0, colon)) url.scheme += lower(c);
  if (url.scheme != "http" && url.scheme != "https") return records::Err{UrlError::NotHttp};
  rest.remove_prefix(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const auto authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority.size());
  // The last '@' ends the credentials. In "a@b@host" the user name is "a@b", stored as "a%40b".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return records::Err{UrlError::Credentials};
    const auto split = credentials.find(':');
    encode_into(url.username, credentials.substr(0, split), Set::Userinfo);
    if (split != std::string_view::npos) encode_into(url.password, credentials.substr(split + 1), Set::Userinfo);
  }
  std::size_t host_end = authority.size();
  // Colons within brackets belong to an IPv6 address: in "[::1]:8080" the port starts at the last
  // colon.
  bool brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[')
      brackets = true;
    else if (authority[i] == ']')
      brackets = false;
    else if (authority[i] == ':' && !brackets) {
      host_end = i;
      break;
    }
  }
  auto host = parse_host(authority.substr(0, host_end));
  if (!host) return records::Err{host.error()};
  url.host = std::move(*host);
  if (host_end < authority.size()) {
    const std::string_view digits = authority.substr(host_end + 1);
    std::uint32_t port = 0;
    for (const char c : digits) {
      if (!is_digit(c)) return records::Err{UrlError::InvalidPort};
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after every digit, so a long run of digits cannot overflow the 32-bit value.
      if (port > 65535) return records::Err{UrlError::InvalidPort};
    }
    const std::uint32_t default_port = url.scheme == "http" ? 80 : 443;
    if (!digits.empty() && port != default_port) url.port = static_cast<std::uint16_t>(port);
  }

  // The rest is empty or starts with a separator, '?' or '#'. fill_path cuts query and fragment
  // off first, so the one character it then drops can only be a separator.
  fill_path(url, rest, {}, true);
  return url;
}

}  // namespace core::content

namespace core::content {

// Tries the forms of a reference from the most complete to the least: a full address, one with its
// own host, one from the root, a query or fragment alone, and last a path relative to the base's
// folder.
records::Result<Url, UrlError> resolve_http_url(const Url& base, std::string_view raw) {
  const std::string text = clean_input(raw);
  std::string_view rest = text;
  if (const auto colon = scheme_length(rest)) {
    std::string scheme;
    for (const char c : rest.substr(0, *colon)) scheme += lower(c);
    // Another scheme, or the same one followed by two slashes: an address
    // of its own.
    const std::string_view after = rest.substr(*colon + 1);
    const bool two_slashes = after.size() >= 2 && (after[0] == '/' || after[0] == '\\') && after[1] == '/';
    if (scheme != base.scheme || two_slashes) return parse_http_url(text);
    rest = after;  // the same scheme without an authority: relative to the base
  }
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (rest.size() >= 2 && separator(rest[0]) && separator(rest[1])) {
    // "//host/x" names a new host and takes only the scheme from the base.
    return parse_http_url(base.scheme + ":" + std::string(rest));
  }
  // From here on scheme, credentials, host and port are the base's.
  Url url = base;
  if (!rest.empty() && separator(rest[0])) {
    fill_path(url, rest, {}, true);
    return url;
  }
  if (rest.empty() || rest[0] == '?' || rest[0] == '#') {
    // The base's path; a new query (and fragment) or only a new fragment.
    if (rest.empty()) {
      // An empty reference means the base itself, query included, without its fragment.
      url.fragment.reset();
    } else if (rest[0] == '#') {
      url.fragment.emplace();
      encode_into(*url.fragment, rest.substr(1), Set::Fragment);
    } else {
      // fill_path rewrites the path, and without segments it would become "/", so the base's path
      // is saved and put back.
      const std::string path = url.path;
      fill_path(url, rest, {}, false);
      url.path = path;
    }
    return url;
  }
  // A path relative to the base's folder: its last segment goes.
  std::vector<std::string> segments;
  std::string_view base_path = base.path;
  // Without this the first segment would be empty and the joined path would start with two
  // slashes.
  if (!base_path.empty()) base_path.remove_prefix(1);
  for (;;) {
    const auto slash = base_path.find('/');
    if (slash == std::string_view::npos) break;
    // These segments are encoded already and fill_path adds them unchanged. For the base
    // "/a/b/c.html" they are "a" and "b", so "d.pk3" resolves to "/a/b/d.pk3".
    segments.emplace_back(base_path.substr(0, slash));
    base_path.remove_prefix(slash + 1);
  }
  fill_path(url, rest, std::move(segments), false);
  return url;
}

void switch_to_https(Url& url) {
  if (url.scheme != "http") return;
  url.scheme = "https";
  // Port 443 had to be written out under http but is the default under https, so it goes, as the
  // parser would do. Other explicit ports stay.
  if (url.port == 443) url.port.reset();
}

std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  const auto encode = [&out](std::string_view text) {
    for (const char c : host::replace_invalid_utf8(text)) {
      const auto b = static_cast<unsigned char>(c);
      // Everything else is escaped, including '&', '=' and '+', so those characters inside a name
      // or value cannot be taken for separators or spaces. "a b+c" becomes "a+b%2Bc".
      if (is_alpha(c) || is_digit(c) || b == '*' || b == '-' || b == '.' || b == '_') {
        out += c;
      } else if (b == ' ') {
        out += '+';
      } else {
        out += '%';
        out += digits[b >> 4];
        out += digits[b & 0xF];
      }
    }
  };
  for (const auto& [name, value] : pairs) {
    // Even an empty pair writes its '=', so the output is non-empty from the second pair on and no
    // separator is left out.
    if (!out.empty()) out += '&';
    encode(name);
    out += '=';
    encode(value);
  }
  return out;
}

}  // namespace core::content
