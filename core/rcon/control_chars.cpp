/*
 * Copies text byte by byte and leaves out control characters; both public functions are the same
 * loop and differ only in whether line feeds and tabs survive.
 */
#include "core/rcon/control_chars.hpp"

namespace core::rcon {

namespace {

std::string strip(std::string_view text, bool keep_layout) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool layout = keep_layout && (byte == '\n' || byte == '\t');
    if ((byte < 0x20 && !layout) || byte == 0x7F) {
      ++i;
      continue;
    }
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      // Only a C2 lead makes 80 to 9F a control character, so the same bytes inside longer
      // sequences, such as E2 80 9C, are kept.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        i += 2;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace

std::string strip_control_chars(std::string_view text) { return strip(text, false); }

std::string strip_console_control_chars(std::string_view text) { return strip(text, true); }

}  // namespace core::rcon
