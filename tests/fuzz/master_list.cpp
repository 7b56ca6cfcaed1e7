// The master server's list: packed 6-byte endpoints up to the "\final\"
// marker at a record boundary, or the master's own message in its place.
#include "core/discovery/master_protocol.hpp"
#include "records/echo.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core::discovery;
  const auto reply = fuzz::bytes_of(data, size);
  if (auto message = read_master_message(reply)) {
    // Shortened to its first characters (each at most 4 bytes) and "…".
    FUZZ_CHECK(message->words.size() <= records::echo_limit * 4 + 3);
    return 0;
  }
  auto list = decode_master_list(reply);
  if (!list) return 0;
  auto end = find_final_marker(reply);
  FUZZ_CHECK(end && *end % 6 == 0 && list->size() == *end / 6);
  for (const auto& endpoint : *list) FUZZ_CHECK(endpoint.query_port != 0);
  return 0;
}
