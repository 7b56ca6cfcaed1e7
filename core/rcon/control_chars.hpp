// Removing control characters from text that game servers send (player names
// in status and console replies).
#pragma once

#include <string>
#include <string_view>

namespace core::rcon {

// The text (UTF-8) without its control characters: every code point below 32
// or from 127 to 159. Everything else stays, in order; bytes that are not
// valid UTF-8 are kept as they are.
std::string strip_control_chars(std::string_view text);

// Console text as it is shown: the same removal, but line feeds and tabs
// stay, so the lines keep their shape while the engine's colour and
// broadcast bytes (OpenMoHAA starts a broadcast with 02 or 03) go.
std::string strip_console_control_chars(std::string_view text);

}  // namespace core::rcon
