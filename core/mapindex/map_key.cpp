#include "core/mapindex/map_key.hpp"

#include <algorithm>

namespace core::mapindex {

namespace {

constexpr std::string_view maps_prefix = "maps/";
constexpr std::string_view bsp_suffix = ".bsp";

// Decodes one well-formed UTF-8 sequence of at most 3 bytes (every white
// space code point fits in 3); longer or malformed sequences give nothing.
std::optional<char32_t> decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF && at + 1 < text.size() && (byte(at + 1) & 0xC0) == 0x80) {
    length = 2;
    return static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F));
  }
  if (lead >= 0xE0 && lead <= 0xEF && at + 2 < text.size() && (byte(at + 1) & 0xC0) == 0x80 &&
      (byte(at + 2) & 0xC0) == 0x80) {
    const char32_t cp = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    length = 3;
    return cp;
  }
  return std::nullopt;
}

// The start of the last code point ending at `end` (a lead byte is any byte
// that is not a continuation byte; at most 3 bytes are looked back).
std::size_t last_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

std::string slashes_lowered(std::string_view text, bool lower) {
  std::string out(text);
  for (auto& c : out) {
    if (c == '\\') c = '/';
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The extension of the last path component: the text after its last "."
// unless that "." is the component's first character; a trailing "/" is
// ignored.
std::string_view last_extension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const auto component = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return component.substr(dot + 1);
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    const auto cp = decode_at(text, begin, length);
    if (!cp || !is_white_space(*cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = std::max(last_start(text, end), begin);
    std::size_t length = 0;
    const auto cp = decode_at(text, start, length);
    if (!cp || start + length != end || !is_white_space(*cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<MapKey> normalize_map_key(std::string_view name) {
  const auto trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::nullopt;
  std::string key = slashes_lowered(trimmed, true);
  if (key.size() >= maps_prefix.size() && key.starts_with(maps_prefix)) key.erase(0, maps_prefix.size());
  if (key.size() >= bsp_suffix.size() && key.ends_with(bsp_suffix)) key.erase(key.size() - bsp_suffix.size());
  if (key.empty()) return std::nullopt;
  return MapKey{std::move(key)};
}

std::optional<MapEntry> map_entry_key(std::string_view entry_name) {
  const auto trimmed = trim_white_space(entry_name);
  if (trimmed.empty()) return std::nullopt;
  const std::string written = slashes_lowered(trimmed, false);
  const std::string compared = slashes_lowered(written, true);
  if (compared.size() < maps_prefix.size() || !compared.starts_with(maps_prefix)) return std::nullopt;
  if (last_extension(compared) != "bsp") return std::nullopt;
  if (written.size() < maps_prefix.size() + bsp_suffix.size()) return std::nullopt;
  std::string shown = written.substr(maps_prefix.size(), written.size() - maps_prefix.size() - bsp_suffix.size());
  // The map is known by its name, so its key is the name's key, and only a
  // name that is its own key (in lower case) can be found again: one with
  // white space at either end, or that still begins with "maps/" or ends in
  // ".bsp", would be looked up as another map's name ("maps/maps/x.bsp" as
  // "x", "maps/ m/x.bsp" as "m/x"), so such an entry is no map.
  auto key = normalize_map_key(shown);
  if (!key || key->value != slashes_lowered(shown, true)) return std::nullopt;
  return MapEntry{std::move(*key), std::move(shown)};
}

}  // namespace core::mapindex
