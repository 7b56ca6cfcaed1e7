/*
 * Turns outside text into a quoted, printable form. Invalid UTF-8 is replaced first, because the
 * decoder trusts lead bytes and reads continuation bytes without bounds checks. The text is then
 * walked one code point at a time, each either escaped or copied.
 */
#include "core/content/quoted.hpp"

#include <cstdio>

#include "host/display_path.hpp"

namespace core::content {
namespace {

// One code point of valid UTF-8 at `i`; `i` moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // The lead byte gives the length and its own payload bits, and each following byte adds six. C3
  // A9 gives (3 << 6) | 0x29, which is U+00E9.
  const auto b = static_cast<unsigned char>(text[i]);
  const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += static_cast<std::size_t>(length);
  return cp;
}

// Characters that print nothing of their own: controls, format characters,
// separators other than the space, unassigned planes' private blocks, and
// the common blocks of combining marks (grapheme extenders).
bool needs_escape(char32_t cp) {
  // The range up to 0xA0 takes in DEL, the C1 controls and the no-break space, which looks like a
  // plain space; 0xAD is the soft hyphen.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return true;
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
      (cp >= 0x0610 && cp <= 0x061A) || (cp >= 0x064B && cp <= 0x065F) || (cp >= 0x0900 && cp <= 0x0903) ||
      (cp >= 0x093A && cp <= 0x094F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
      (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
      (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
      cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB) || (cp >= 0xE0000 && cp <= 0xE0FFF) ||
      (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000)
    return true;
  return false;
}

}  // namespace

std::string quoted_text(std::string_view raw) {
  const std::string text = host::replace_invalid_utf8(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      // continue leaves the switch and moves the for loop on, skipping the generic escape below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (needs_escape(cp)) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(cp));
      out += escaped;
    } else {
      // Copies the original bytes from start, so printable characters need no re-encoding.
      out.append(text, start, i - start);
    }
  }
  return out + "\"";
}

}  // namespace core::content
