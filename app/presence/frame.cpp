/*
 * Turns JSON values into the bytes of a frame and received bytes back into a header and a value.
 * Reading takes two steps, because the header must be checked before the caller knows how many
 * body bytes to fetch. Nothing here touches a socket.
 */
#include "app/presence/frame.hpp"

#include <limits>

#include "records/json/tape.hpp"
#include "records/json/writer.hpp"

namespace app::presence {

namespace json = records::json;

namespace {

// Each byte is widened before its shift, so a high top byte cannot run into the sign bit of an
// int. 01 02 00 00 gives 513.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

void append_little_endian(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

records::Result<FrameHeader, std::string> read_frame_header(std::span<const std::uint8_t, frame_header_size> bytes) {
  FrameHeader header{little_endian(bytes.subspan(0, 4)), little_endian(bytes.subspan(4, 4))};
  // Exactly 65536 still passes. The opcode is not checked here; that is left to the caller.
  if (header.length > max_reply_body) return records::Err{std::string("oversized Discord reply")};
  return header;
}

records::Result<json::Value, std::string> read_frame_body(std::string_view bytes) {
  auto value = json::parse(bytes);
  if (!value) return records::Err{std::string(value.error())};
  return std::move(*value);
}

std::string compact_text(const json::Value& value) {
  json::Writer writer(json::Layout::Compact);
  writer.value(value);
  return writer.take();
}

// With opcode 0 and the 7-byte body {"v":1} the result is 15 bytes: four zero bytes, 07 00 00 00,
// then the text.
records::Result<std::string, std::string> encode_frame(std::uint32_t opcode, const json::Value& body) {
  const std::string text = compact_text(body);
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return records::Err{std::string("the message is too long for one frame")};
  }
  std::string out;
  out.reserve(frame_header_size + text.size());
  append_little_endian(out, opcode);
  append_little_endian(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
  return out;
}

}  // namespace app::presence
