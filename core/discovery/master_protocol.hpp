// The master server's wire forms: the challenge in its greeting, the
// validation cipher and its base64 form, the request line, and the packed
// list of endpoints it replies with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/discovery/errors.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace core::discovery {

// The 7 bytes that end a master list.
inline constexpr std::string_view master_final_marker = "\\final\\";

// The 6 challenge bytes after "\secure\" in the master's greeting.
records::Result<std::string, ProtocolError> parse_secure_challenge(std::string_view greeting);

// The validation cipher: as many bytes as `data`.
records::Result<std::string, ValidationError> secure_cipher(std::string_view key, std::string_view data);

// Standard base64 alphabet, never padded with "=" (a short last group is
// completed with zero bits and so ends in "A").
std::string encode_base64(std::string_view data);

// The whole request line for a game (its master game name and validation key).
records::Result<std::string, ValidationError> encode_validation(std::string_view game_name, std::string_view key,
                                                                std::string_view challenge);

// Where the list ends: the offset of the first end marker that starts at a
// record boundary (a multiple of 6), looking only at boundaries from
// `first_boundary` on. The records are binary, so the marker's bytes can
// also occur across two records; only a boundary counts.
std::optional<std::size_t> find_final_marker(std::string_view reply, std::size_t first_boundary = 0);

// The master's own message in place of a list: a reply whose body (what
// comes before its first "\final\", or all of it without one) starts with a
// backslash key, "\echo\", "\error\" or any "\key\". A list's records are
// binary and start with an address, so no byte of such a reply is taken
// for one.
struct MasterMessage {
  std::string words;         // the "echo" or "error" value, else the whole body; as text, shortened
  bool key_refused = false;  // the words say the validation was refused
};

// Whether a reply read so far starts as the master's own message.
bool starts_as_master_message(std::string_view reply);

std::optional<MasterMessage> read_master_message(std::string_view reply);

records::Result<std::vector<records::ServerEndpoint>, ProtocolError> decode_master_list(std::string_view reply);

// The 6-byte records of a body whose length is a multiple of 6.
records::Result<std::vector<records::ServerEndpoint>, ProtocolError> decode_endpoint_records(std::string_view body);

}  // namespace core::discovery
