#include "records/echo.hpp"

namespace records {
namespace {

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that starts with `lead` (1 for a byte
// that starts none).
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  if (byte >= 0xE0) return byte <= 0xEF ? 3 : 1;
  if (byte >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string echo(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++characters) {
    if (characters == limit) return std::string(text.substr(0, at)) + "\u2026";
    std::size_t length = sequence_length(text[at]);
    // A sequence cut short or broken counts its lead byte alone.
    std::size_t i = 1;
    while (i < length && at + i < text.size() && continuation(text[at + i])) ++i;
    at += i == length ? length : 1;
  }
  return std::string(text);
}

}  // namespace records
