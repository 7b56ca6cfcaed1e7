// The checks of every value that the Admin section sends to a game server:
// the password, map names, chat texts, setting names, console lines and the
// rotation. A refused value never reaches the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rcon/secret.hpp"
#include "records/result.hpp"

namespace core::rcon {

// Why a value was refused; its text is the reason.
struct ValueError {
  enum class Kind : std::uint8_t { Empty, TooLong, BadChar, Comment, NotAMap };
  Kind kind = Kind::Empty;
  std::size_t limit = 0;   // TooLong, in characters
  char32_t character = 0;  // BadChar
  // "it is empty", "it is longer than 150 characters", "it contains ';',
  // which the server cannot take here", ...
  std::string text() const;
  friend bool operator==(const ValueError&, const ValueError&) = default;
};

// A character as the refusal quotes it: '\t', ' ', '\u{200b}', ...
std::string quoted_character(char32_t character);

// Whether the two-character `pair` occurs in `text`.
bool contains_pair(std::string_view pair, std::string_view text);

// 1 to 128 of ASCII 33 to 126 but the double quote, no "//" or "/*", not
// trimmed. A refused password is wiped before it is released.
records::Result<Secret, ValueError> check_password(Secret password);
// Trimmed; 1 to 64 of letters, digits, "_", "-", ".", "/"; not starting or
// ending with "/", no ".." part.
records::Result<std::string, ValueError> check_map_name(std::string_view name);
// Trimmed; 1 to 150 of the space and ASCII 33 to 126 but ";" and '"'.
records::Result<std::string, ValueError> check_message(std::string_view text);
// Not trimmed; 1 to 64 of letters, digits and "_".
records::Result<std::string, ValueError> check_cvar_name(std::string_view name);
// Trimmed; 1 to 800 of ASCII 32 to 126 ("//" allowed).
records::Result<std::string, ValueError> check_command(std::string_view line);
// Checked names: not empty, and the names joined by spaces at most 699 bytes.
records::Result<std::vector<std::string>, ValueError> check_rotation(std::vector<std::string> maps);

// True for a version text that names OpenMoHAA; false when there is none.
bool version_is_openmohaa(const std::optional<std::string>& version);

}  // namespace core::rcon
