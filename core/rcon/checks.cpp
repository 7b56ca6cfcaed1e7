/*
 * Decides whether a value may be put into a console request and, if not, says why. Most checks
 * trim their input if they allow it, then pass through one shared routine that decodes the text to
 * code points and applies a length limit, an optional comment-mark test and a character rule.
 * Callers get back an accepted copy or the first failure, and that failure can turn itself into
 * readable text with the offending character quoted.
 */
#include "core/rcon/checks.hpp"

#include <cstdio>

#include "core/discovery/model.hpp"
#include "core/mapindex/map_key.hpp"
#include "records/json/wipe.hpp"

namespace core::rcon {

namespace {

using Kind = ValueError::Kind;
using Check = records::Result<std::string, ValueError>;

// The code points of a UTF-8 text; a byte that starts no valid sequence
// stands for itself (it is refused by every check anyway).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so this reservation is enough and the vector does not
  // reallocate. That matters to test, which wipes just the final buffer; a reallocation would
  // leave part of a password behind in freed memory.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length, and 0 marks a byte that cannot
    // lead. For C3 A9, C3 >> 5 is 6, so the length is 2; the lead contributes 3, and (3 << 6) |
    // 0x29 gives E9, the letter é.
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back(b);
      // Only one byte is skipped, so the bytes after a broken lead are still examined: E2 41
      // yields E2 and then 'A'.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

bool is_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The first failure of a value, in the order: empty, too long, comment
// marks, characters. The decoded copy is wiped (the value may be a password).
template <class Allowed>
std::optional<ValueError> test(std::string_view value, std::size_t longest, bool comments, Allowed allowed) {
  auto points = code_points(value);
  std::optional<ValueError> failure;
  if (points.empty()) {
    failure = ValueError{Kind::Empty};
  } else if (points.size() > longest) {
    // The limit counts code points, not bytes, so a two-byte letter uses one place. Length is
    // tested before characters, so an overlong value is reported as such whatever it holds.
    failure = ValueError{Kind::TooLong, longest};
  } else if (comments && (contains_pair("//", value) || contains_pair("/*", value))) {
    failure = ValueError{Kind::Comment};
  } else {
    for (const char32_t c : points) {
      if (!allowed(c)) {
        failure = ValueError{Kind::BadChar, 0, c};
        break;
      }
    }
  }
  records::json::secure_wipe(points.data(), points.capacity() * sizeof(char32_t));
  return failure;
}

// Returns a copy of exactly the text it was given, so callers that want trimming must trim first.
// check_password calls test directly instead, which avoids making a plain string copy of the
// password.
template <class Allowed>
Check check(std::string_view value, std::size_t longest, bool comments, Allowed allowed) {
  if (auto failure = test(value, longest, comments, allowed)) return records::Err{*failure};
  return std::string(value);
}

std::string_view trimmed(std::string_view text) { return core::mapindex::trim_white_space(text); }

// Branches on the ranges that need one to four bytes; U+20AC takes the third branch and becomes E2
// 82 AC. Callers filter with printable first, so surrogates and values above 10FFFF do not arrive
// here.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Shown as itself in a quote: printable ASCII and the printable letters and
// signs of the rest; controls, format, zero-width, combining and unassigned
// surrogate code points are escaped.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
  if (c >= 0x300 && c <= 0x36F) return false;    // combining marks
  if (c >= 0x1AB0 && c <= 0x1AFF) return false;  // combining marks, extended
  if (c >= 0x1DC0 && c <= 0x1DFF) return false;
  if (c >= 0x20D0 && c <= 0x20FF) return false;
  if (c >= 0xFE20 && c <= 0xFE2F) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;  // spaces of other widths, zero-width, marks
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x1680 || c == 0x3000 || c == 0xFEFF || c == 0x180E) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;
  // The mask drops the plane and the lowest bit, so the last two code points of each plane are
  // caught, such as 1FFFE and 1FFFF.
  if (c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE) return false;
  return true;
}

}  // namespace

std::string quoted_character(char32_t c) {
  std::string out = "'";
  switch (c) {
    case '\t': out += "\\t"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case 0: out += "\\0"; break;
    case '\\': out += "\\\\"; break;
    case '\'': out += "\\'"; break;
    default:
      if (printable(c)) {
        append_utf8(out, c);
      } else {
        // The longest result is eight hexadecimal digits with four characters around them and the
        // terminator, 13 bytes in all.
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
        out += hex;
      }
  }
  out += '\'';
  return out;
}

std::string ValueError::text() const {
  switch (kind) {
    case Kind::Empty: return "it is empty";
    case Kind::TooLong: return "it is longer than " + std::to_string(limit) + " characters";
    case Kind::BadChar: return "it contains " + quoted_character(character) + ", which the server cannot take here";
    case Kind::Comment: return "it contains // or /*, which the server reads as the start of a comment";
    case Kind::NotAMap: return "it is not a map name";
  }
  return "it is empty";
}

bool contains_pair(std::string_view pair, std::string_view text) {
  return pair.size() == 2 && text.find(pair) != std::string_view::npos;
}

records::Result<Secret, ValueError> check_password(Secret password) {
  // The range starts at 33 because RconClient::exchange puts a space between the password and the
  // line, so the password itself may not hold one.
  auto failure = test(password.view(), 128, true, [](char32_t c) { return c >= 33 && c <= 126 && c != '"'; });
  // A refused password is wiped as `password` goes out of scope.
  if (failure) return records::Err{*failure};
  return password;
}

records::Result<std::string, ValueError> check_map_name(std::string_view name) {
  const std::string_view value = trimmed(name);
  auto checked =
      check(value, 64, true, [](char32_t c) { return is_alnum(c) || c == '_' || c == '-' || c == '.' || c == '/'; });
  if (!checked) return checked;
  // front and back need a non-empty value, which the check above has already ensured.
  if (value.front() == '/' || value.back() == '/') return records::Err{ValueError{Kind::NotAMap}};
  std::string_view rest = value;
  while (true) {
    const std::size_t slash = rest.find('/');
    // Compares whole parts between slashes, so "dm/../x" is refused while "a..b" passes. On the
    // last part slash is npos and substr takes all that remains, so the test runs before the loop
    // ends.
    if (rest.substr(0, slash) == "..") return records::Err{ValueError{Kind::NotAMap}};
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return checked;
}

records::Result<std::string, ValueError> check_message(std::string_view text) {
  return check(trimmed(text), 150, true, [](char32_t c) { return c >= 32 && c <= 126 && c != ';' && c != '"'; });
}

records::Result<std::string, ValueError> check_cvar_name(std::string_view name) {
  // A slash is not an allowed character anyway; the comment test just makes "a//b" report the
  // comment mark rather than a bad '/'.
  return check(name, 64, true, [](char32_t c) { return is_alnum(c) || c == '_'; });
}

records::Result<std::string, ValueError> check_command(std::string_view line) {
  return check(trimmed(line), 800, false, [](char32_t c) { return c >= 32 && c <= 126; });
}

records::Result<std::vector<std::string>, ValueError> check_rotation(std::vector<std::string> maps) {
  if (maps.empty()) return records::Err{ValueError{Kind::Empty}};
  std::size_t sum = 0;
  // Each name is counted with one separator, one more than the joined text has. Ten names of 69
  // bytes sum to 700 and pass, and join to 699 bytes.
  for (const auto& name : maps) sum += name.size() + 1;
  if (sum > 700) return records::Err{ValueError{Kind::TooLong, 700}};
  return maps;
}

bool version_is_openmohaa(const std::optional<std::string>& version) {
  return version && core::discovery::classify_server_engine(*version);
}

}  // namespace core::rcon
