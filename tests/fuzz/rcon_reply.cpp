// RCON reply datagrams: the console text, the refusal test and the "status"
// listing read from whatever a server sends.
#include "core/rcon/control_chars.hpp"
#include "core/rcon/reply.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  const std::string text = core::rcon::latin1_to_string(bytes);
  FUZZ_CHECK(text.size() >= bytes.size() && text.size() <= 2 * bytes.size());
  if (auto console = core::rcon::console_text(bytes)) {
    FUZZ_CHECK(bytes.size() >= 10 && console->size() <= text.size());
    (void)core::rcon::refusal(*console);
  }
  (void)core::rcon::refusal(text);
  const auto status = core::rcon::parse_status(text);
  for (const auto& player : status.players) {
    FUZZ_CHECK(core::rcon::strip_control_chars(player.name) == player.name);
  }
  if (status.map) FUZZ_CHECK(!status.map->empty());
  return 0;
}
