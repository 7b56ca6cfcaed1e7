/*
 * Handles the bytes of the exchange with the master, without any I/O or shared state. On the way
 * out, the challenge is cut from the greeting, enciphered with the game's key, encoded as text and
 * placed in the request. On the way in, a reply is either six-byte address records closed by a
 * marker, or a backslash-delimited message from the master. Callers should rule out the message
 * before decoding records, since the record decoder does not look for one.
 */
#include "core/discovery/master_protocol.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "core/discovery/protocol.hpp"
#include "core/discovery/text.hpp"
#include "records/echo.hpp"

namespace core::discovery {

namespace {

constexpr std::string_view secure_key = "\\secure\\";
constexpr std::size_t challenge_size = 6;
// Four address bytes followed by two port bytes.
constexpr std::size_t record_size = 6;

}  // namespace

records::Result<std::string, ProtocolError> parse_secure_challenge(std::string_view greeting) {
  if (greeting.size() < secure_key.size()) return records::Err{ProtocolError::no_secure_challenge()};
  const std::size_t found = greeting.find(secure_key);
  if (found == std::string_view::npos) return records::Err{ProtocolError::no_secure_challenge()};
  std::string_view run = greeting.substr(found + secure_key.size());
  // The challenge runs to the next backslash, or to the end of the greeting when none follows:
  // "\secure\ABCDEF\x" and "\secure\ABCDEF" both give "ABCDEF".
  run = run.substr(0, run.find('\\'));
  if (run.size() != challenge_size) return records::Err{ProtocolError::challenge_length(run.size())};
  return std::string(run);
}

// A stream cipher with RC4's key schedule, but whose table index also advances by each input byte.
// The key stream thus depends on the data, and a second pass over the output does not in general
// restore the input.
records::Result<std::string, ValidationError> secure_cipher(std::string_view key, std::string_view data) {
  // An empty key would make the modulo in the key schedule divide by zero.
  if (key.empty()) return records::Err{ValidationError{}};
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);

  std::uint8_t j = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    j = static_cast<std::uint8_t>(j + table[i] + static_cast<std::uint8_t>(key[i % key.size()]));
    std::swap(table[i], table[j]);
  }

  std::string out(data.size(), '\0');
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  for (std::size_t n = 0; n < data.size(); ++n) {
    const auto c = static_cast<std::uint8_t>(data[n]);
    // The index wraps at 256, which keeps it inside the table. A first byte of 65 moves it from 0
    // to 66.
    x = static_cast<std::uint8_t>(x + c + 1);
    const std::uint8_t t = table[x];
    y = static_cast<std::uint8_t>(y + t);
    table[x] = table[y];
    table[y] = t;
    out[n] = static_cast<char>(c ^ table[static_cast<std::uint8_t>(t + table[x])]);
  }
  return out;
}

// Writes no "=" padding: missing bytes of the last group count as zero, so "M" alone becomes
// "TQAA". A six-byte challenge fills two whole groups and gives eight characters.
std::string encode_base64(std::string_view data) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // The unsigned cast stops bytes of 0x80 and above from spreading sign bits over the rest of
    // the group.
    std::uint32_t group = static_cast<std::uint8_t>(data[i]) << 16;
    if (i + 1 < data.size()) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[i + 1])) << 8;
    if (i + 2 < data.size()) group |= static_cast<std::uint8_t>(data[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 0x3F];
  }
  return text;
}

records::Result<std::string, ValidationError> encode_validation(std::string_view game_name, std::string_view key,
                                                                std::string_view challenge) {
  auto cipher = secure_cipher(key, challenge);
  if (!cipher) return records::Err{cipher.error()};
  std::string line;
  line += "\\gamename\\";
  line += game_name;
  line += "\\gamever\\1\\location\\0\\validate\\";
  line += encode_base64(*cipher);
  // Ends the validation message and begins the list request, so both go out in one write.
  line += "\\final\\\\queryid\\1.1\\list\\cmp\\gamename\\";
  line += game_name;
  line += master_final_marker;
  return line;
}

std::optional<std::size_t> find_final_marker(std::string_view reply, std::size_t first_boundary) {
  // Rounds up to a record boundary: 7 becomes 12, while 6 stays 6. Other offsets are skipped
  // because address bytes can happen to spell the marker.
  std::size_t offset = (first_boundary + record_size - 1) / record_size * record_size;
  for (; offset + master_final_marker.size() <= reply.size(); offset += record_size) {
    if (reply.compare(offset, master_final_marker.size(), master_final_marker) == 0) return offset;
  }
  return std::nullopt;
}

bool starts_as_master_message(std::string_view reply) {
  if (reply.size() < 3 || reply.front() != '\\') return false;
  // A key: letters, digits or "_", up to its closing backslash.
  constexpr std::size_t longest_key = 32;
  // A key of 32 characters fills positions 1 to 32, so its closing backslash may stand at 33.
  for (std::size_t at = 1; at < reply.size() && at <= longest_key + 1; ++at) {
    const char c = reply[at];
    if (c == '\\') return at > 1;
    const bool key_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!key_char) return false;
  }
  // The key is too long or not yet closed; in the second case the answer can change as more of the
  // reply arrives.
  return false;
}

std::optional<MasterMessage> read_master_message(std::string_view reply) {
  // An empty list is its marker alone.
  const std::string_view raw_body = reply.substr(0, reply.find(master_final_marker));
  if (!starts_as_master_message(raw_body)) return std::nullopt;
  const std::string body = latin1_to_string(raw_body);
  std::string words;
  if (auto pairs = parse_backslash_pairs(body)) {
    // A non-empty "echo" wins over "error"; with neither, or when the pairs do not parse, the
    // whole body serves as the words.
    for (std::string_view key : {"echo", "error"}) {
      if (auto found = pairs->find(key); found != pairs->end() && !found->second.empty()) {
        words = found->second;
        break;
      }
    }
  }
  if (words.empty()) words = body;
  // Control characters dropped and white space trimmed, as for a name a
  // server gives.
  words = clean_player_name(words);

  std::string lower = words;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  MasterMessage message;
  // The word stems match several forms, such as "validate" and "validation". The search uses the
  // full words, before they are prepared for repeating.
  message.key_refused = lower.find("authenticat") != std::string::npos || lower.find("validat") != std::string::npos;
  message.words = records::echo(words);
  return message;
}

records::Result<std::vector<records::ServerEndpoint>, ProtocolError> decode_master_list(std::string_view reply) {
  const auto end = find_final_marker(reply);
  if (!end) {
    // A marker off the record grid means a body of the wrong length.
    const std::size_t stray = reply.find(master_final_marker);
    if (stray == std::string_view::npos) return records::Err{ProtocolError::no_final_marker()};
    // The grid search has failed, so this offset is no multiple of six; a marker at 13 is reported
    // as a body of 13 bytes.
    return records::Err{ProtocolError::body_length(stray)};
  }
  // A marker at offset 0 leaves an empty body, which decodes to an empty list, not an error.
  return decode_endpoint_records(reply.substr(0, *end));
}

records::Result<std::vector<records::ServerEndpoint>, ProtocolError> decode_endpoint_records(std::string_view body) {
  // Whole records only, so the fixed offsets read below stay inside the body.
  if (body.size() % record_size != 0) return records::Err{ProtocolError::body_length(body.size())};
  std::vector<records::ServerEndpoint> endpoints;
  endpoints.reserve(body.size() / record_size);
  for (std::size_t at = 0; at < body.size(); at += record_size) {
    records::ServerEndpoint endpoint;
    for (std::size_t i = 0; i < 4; ++i) endpoint.address.octets[i] = static_cast<std::uint8_t>(body[at + i]);
    // The port's high byte comes first: 0x70 0xE4 gives 28900.
    endpoint.query_port = static_cast<std::uint16_t>(static_cast<std::uint8_t>(body[at + 4]) << 8 |
                                                     static_cast<std::uint8_t>(body[at + 5]));
    // One zero port rejects the whole list, including the records already decoded.
    if (endpoint.query_port == 0) return records::Err{ProtocolError::query_port_zero()};
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

}  // namespace core::discovery
