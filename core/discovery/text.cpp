/*
 * Gives the reply parsers their text tools: decoding to UTF-8, cutting at white space, and reading
 * numbers. The white-space functions expect text that latin1_to_string has already decoded, since
 * they look for U+0085 and U+00A0 in their two-byte forms. Trimming and splitting return views
 * into the caller's text, which must outlive them.
 */
#include "core/discovery/text.hpp"

#include <algorithm>
#include <limits>

#include "core/rcon/control_chars.hpp"

namespace core::discovery {

namespace {

// Length in bytes of the white-space character at the start of `text`, or 0.
std::size_t white_space_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte == 0x20 || (byte >= 0x09 && byte <= 0x0D)) return 1;
  if (byte == 0xC2 && text.size() >= 2) {
    const auto next = static_cast<unsigned char>(text[1]);
    if (next == 0x85 || next == 0xA0) return 2;
  }
  return 0;
}

// Length in bytes of the (UTF-8) character at the start of `text`.
std::size_t char_length(std::string_view text) {
  // Reads the first byte without a check, so the text must not be empty.
  const auto byte = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (byte >= 0xF0)
    length = 4;
  else if (byte >= 0xE0)
    length = 3;
  else if (byte >= 0xC0)
    length = 2;
  // A character cut off by the end of the text counts as one byte, so a caller never steps past
  // the end.
  return length <= text.size() ? length : 1;
}

// Whether the character that ends at `end` is white space; its length.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  // Both bytes are compared for the two-byte forms: "à" is C3 A0 and stays, although its last byte
  // is also that of U+00A0 (C2 A0).
  if (end == 0) return 0;
  if (white_space_at(text.substr(end - 1, 1)) == 1) return 1;
  if (end >= 2 && white_space_at(text.substr(end - 2, 2)) == 2) return 2;
  return 0;
}

// The sign widens the limit by one for negatives, so the signed reader takes "-2147483648" but not
// "2147483648". Reading "65536" as 16 bits passes 6553, then stops at the last digit. A sign alone
// gives nothing.
template <class T>
std::optional<T> read_decimal(std::string_view text, bool allow_minus) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes up to 2^32 fit comfortably in 64 bits; stop at the first
  // digit that would pass the widest range asked for.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Cannot overflow: the value was within the limit after the previous digit, so ten times it
    // fits easily in 64 bits.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  // Negated in 64 bits, because the magnitude of the lowest value does not fit the signed target
  // type.
  if (negative) return static_cast<T>(-static_cast<std::int64_t>(value));
  return static_cast<T>(value);
}

}  // namespace

std::string latin1_to_string(std::string_view bytes) {
  // The plain ASCII run at the start (most replies are nothing else) is
  // taken whole.
  const auto high =
      std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const auto plain = static_cast<std::size_t>(high - bytes.begin());
  if (plain == bytes.size()) return std::string(bytes);
  std::string text;
  // Room for every byte after the plain run to become two, so the appends below need no further
  // allocation.
  text.reserve(bytes.size() + (bytes.size() - plain));
  text.append(bytes.substr(0, plain));
  for (char c : bytes.substr(plain)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // The byte E9 becomes C3 A9: its top two bits go into the first byte and its low six into
      // the second.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_at(text)) text.remove_prefix(n);
  while (std::size_t n = white_space_before(text, text.size())) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t n = white_space_at(text.substr(i))) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      // Moves by whole characters, so in well-formed text the white-space test never starts in the
      // middle of one.
      i += char_length(text.substr(i));
    }
  }
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

// Stripping comes first because removing a control character can leave a space at the edge. The
// trimmed view points into the local string, so it is copied before that string goes away.
std::string clean_player_name(std::string_view name) {
  const std::string stripped = core::rcon::strip_control_chars(name);
  return std::string(trim_white_space(stripped));
}

std::optional<std::uint16_t> read_u16(std::string_view text) { return read_decimal<std::uint16_t>(text, false); }

std::optional<std::uint32_t> read_u32(std::string_view text) { return read_decimal<std::uint32_t>(text, false); }

std::optional<std::int32_t> read_i32(std::string_view text) { return read_decimal<std::int32_t>(text, true); }

}  // namespace core::discovery
