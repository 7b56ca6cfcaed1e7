// The status queries' wire forms: the two requests, the backslash pairs of a
// "\status\" reply, the getstatus reply with its serverinfo and player lines,
// and the game port a status reply names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/discovery/errors.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace core::discovery {

// Keys and values exactly as received (Latin-1 decoded), ordered by bytes.
using ReplyMap = std::map<std::string, std::string, std::less<>>;

// The GameSpy status query: the 8 bytes "\status\".
std::string_view gamespy_status_request();
// The game's connectionless getstatus: FF FF FF FF 02 "getstatus".
std::string_view getstatus_request();

struct StatusResponse {
  ReplyMap serverinfo;
  std::vector<records::ServerPlayer> players;
};

records::Result<ReplyMap, ProtocolError> parse_backslash_pairs(std::string_view text);

// The whole "\status\" reply, decoded as Latin-1, read as backslash pairs.
records::Result<ReplyMap, ProtocolError> parse_gamespy_status(std::string_view reply);

// Checks the five-byte header (FF FF FF FF 01) and the first line; gives the
// text after the first line.
records::Result<std::string, ProtocolError> check_status_header(std::string_view reply, std::string_view expected_word);

records::Result<StatusResponse, ProtocolError> parse_status_response(std::string_view reply);

// One player line of a getstatus reply: [score] ping "name"; nothing when the
// line does not read.
std::optional<records::ServerPlayer> parse_player_line(std::string_view line);

// The game port named by "hostport" (1 to 65535).
records::Result<std::uint16_t, records::NonResultReason> read_host_port(const ReplyMap& status);

}  // namespace core::discovery
