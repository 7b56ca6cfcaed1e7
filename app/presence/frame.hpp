// The frames of the chat app's local IPC: a little-endian header of two
// unsigned 32-bit numbers (opcode, body length) and a body of one JSON
// value as UTF-8 text. JSON the program writes is compact with its keys in
// ascending byte order at every depth.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/json/value.hpp"
#include "records/result.hpp"

namespace app::presence {

enum class Opcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr std::size_t frame_header_size = 8;
// The largest body a received frame may announce.
inline constexpr std::uint32_t max_reply_body = 65536;

struct FrameHeader {
  std::uint32_t opcode = 0;
  std::uint32_t length = 0;
};

struct Frame {
  std::uint32_t opcode = 0;
  records::json::Value body;
};

// The header of a received frame; "oversized Discord reply" when it
// announces more than `max_reply_body` bytes.
records::Result<FrameHeader, std::string> read_frame_header(std::span<const std::uint8_t, frame_header_size> bytes);

// The body of a received frame: one JSON value of any kind. An empty body
// or one that is not JSON fails with the JSON reader's text.
records::Result<records::json::Value, std::string> read_frame_body(std::string_view bytes);

// The bytes of one frame (header and body); fails before anything is made
// when the body's length does not fit in 32 bits.
records::Result<std::string, std::string> encode_frame(std::uint32_t opcode, const records::json::Value& body);

// The compact, key-sorted text of a value ("Discord refused: " texts, pongs).
std::string compact_text(const records::json::Value& value);

}  // namespace app::presence
