/*
 * Reads and writes the text forms of a UUID and builds the stored sharing choice. Uuid::parse
 * tells the forms apart by length and strips the wrapping, then parse_plain decodes the digits;
 * Uuid::text gives the one form that is written.
 */
#include "records/telemetry_choice.hpp"

#include "records/json/writer.hpp"

namespace records {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, or 36 characters with hyphens at 8, 13, 18 and 23.
std::optional<Uuid> parse_plain(std::string_view text) {
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  Uuid out;
  // Counts digits only, while i also counts hyphens, so both layouts fill the same 16 bytes.
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    // The even digit fills the high half, the odd one the low half: "a7" gives 160, then 167. The
    // OR relies on bytes starting at zero.
    out.bytes[nibble / 2] = static_cast<std::uint8_t>(out.bytes[nibble / 2] | (nibble % 2 ? d : d << 4));
    ++nibble;
  }
  return out;
}

}  // namespace

std::string Uuid::text() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return text.size() == 38 ? parse_plain(text.substr(1, 36)) : std::nullopt;
  }
  constexpr std::string_view urn = "urn:uuid:";
  // 45 is the 9-character prefix plus 36; the prefix must be in lower case.
  if (text.size() == 45 && text.substr(0, urn.size()) == urn) return parse_plain(text.substr(urn.size()));
  if (text.size() == 36) return parse_plain(text);
  if (text.size() == 32) return parse_plain(text);
  return std::nullopt;
}

std::string stored_choice_text(const std::optional<Uuid>& installation_id) {
  json::Writer w(json::Layout::Pretty);
  w.begin_object();
  w.key("shared");
  // Both keys follow from the one optional, so they cannot disagree.
  w.boolean(installation_id.has_value());
  if (installation_id) {
    w.key("installation_id");
    w.string(installation_id->text());
  }
  w.end_object();
  return w.take();
}

}  // namespace records
