// Reading what a game server sends back over RCON: one reply datagram as
// console text, the refusal of a password, and the "status" listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/admin.hpp"
#include "records/result.hpp"

namespace core::rcon {

// Why a reply datagram or a reply text is not an answer.
enum class ReplyError : std::uint8_t {
  NotConnectionless,  // "reply is not a connectionless packet"
  NotConsoleOutput,   // "reply is not console output"
  BadPassword,        // "the server did not accept this RCON password"
  NoPasswordSet,      // "this server has no RCON password set, so it accepts no remote commands"
};

std::string_view message(ReplyError error);

// One reply datagram: FF FF FF FF, an optional 01 byte, "print\n", then the
// console text in ISO-8859-1 (returned as UTF-8).
records::Result<std::string, ReplyError> console_text(std::string_view datagram);

// Every byte as the character of the same code point, in UTF-8.
std::string latin1_to_string(std::string_view bytes);

// The refusal that a reply's first line states ("Bad rconpassword.", "No
// rconpassword set on the server.", trimmed, exact), or none.
std::optional<ReplyError> refusal(std::string_view text);

// The reading of one "status" answer.
struct RconStatus {
  std::optional<std::string> map;
  std::vector<records::AdminPlayer> players;
};

// Never fails: rows that do not fit are skipped one by one.
RconStatus parse_status(std::string_view text);

}  // namespace core::rcon
