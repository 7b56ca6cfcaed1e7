// The chat app's IPC replies: a byte stream cut into frames as the
// connection reads it, and host names as the activity shows them.
#include <array>
#include <cstring>

#include "app/presence/activity.hpp"
#include "app/presence/frame.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace presence = app::presence;
  std::string_view rest = fuzz::bytes_of(data, size);
  for (int frames = 0; frames < 64 && rest.size() >= presence::frame_header_size; ++frames) {
    std::array<std::uint8_t, presence::frame_header_size> head{};
    std::memcpy(head.data(), rest.data(), head.size());
    rest.remove_prefix(head.size());
    auto header = presence::read_frame_header(head);
    if (!header) break;
    FUZZ_CHECK(header->length <= presence::max_reply_body);
    if (header->length > rest.size()) break;
    auto body = presence::read_frame_body(rest.substr(0, header->length));
    rest.remove_prefix(header->length);
    if (!body) continue;
    // What a pong would echo reads back as the same value.
    auto pong = presence::encode_frame(static_cast<std::uint32_t>(presence::Opcode::Pong), *body);
    FUZZ_CHECK(pong.has_value());
    auto again = presence::read_frame_body(std::string_view(*pong).substr(presence::frame_header_size));
    FUZZ_CHECK(again.has_value() && *again == *body);
  }
  const std::string host = presence::collapse_hostname(fuzz::bytes_of(data, size));
  FUZZ_CHECK(presence::collapse_hostname(host) == host);
  FUZZ_CHECK(presence::count_characters(presence::cut_characters(host, 128)) <= 128);
  return 0;
}
