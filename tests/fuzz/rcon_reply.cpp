// RCON reply datagrams: the console text, the refusal test, the text the
// Admin section shows and the "status" listing read from whatever a server
// sends.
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
    // What the Admin section shows: no control byte but line feeds and tabs.
    const std::string shown = core::rcon::strip_console_control_chars(*console);
    FUZZ_CHECK(shown.size() <= console->size());
    FUZZ_CHECK(core::rcon::strip_console_control_chars(shown) == shown);
    FUZZ_CHECK(core::rcon::strip_control_chars(shown) == core::rcon::strip_control_chars(*console));
  }
  (void)core::rcon::refusal(text);
  const auto status = core::rcon::parse_status(text);
  for (const auto& player : status.players) {
    FUZZ_CHECK(core::rcon::strip_control_chars(player.name) == player.name);
  }
  if (status.map) FUZZ_CHECK(!status.map->empty());
  return 0;
}
