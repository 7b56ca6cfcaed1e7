// Reading the texts of game-server replies: the Latin-1 decoding, the white
// space of the replies, player names and strict decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::discovery {

// Reply bytes as text: byte n becomes U+00nn (written as UTF-8). NUL bytes
// stay.
std::string latin1_to_string(std::string_view bytes);

// White space in the Unicode sense, as it can occur in text decoded from
// Latin-1: U+0009 to U+000D, U+0020, U+0085 and U+00A0.
std::string_view trim_white_space(std::string_view text);

// The non-empty pieces of a text cut at runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// A player name as the program keeps it: control characters removed, then
// white space trimmed at both ends.
std::string clean_player_name(std::string_view name);

// Strict decimal readers: an optional leading "+" (and "-" for the signed
// reader), then one or more ASCII digits and nothing else, within range.
std::optional<std::uint16_t> read_u16(std::string_view text);
std::optional<std::uint32_t> read_u32(std::string_view text);
std::optional<std::int32_t> read_i32(std::string_view text);

}  // namespace core::discovery
