// The master server's list: packed 6-byte endpoints up to the "\final\"
// marker at a record boundary.
#include "core/discovery/master_protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core::discovery;
  const auto reply = fuzz::bytes_of(data, size);
  auto list = decode_master_list(reply);
  if (!list) return 0;
  auto end = find_final_marker(reply);
  FUZZ_CHECK(end && *end % 6 == 0 && list->size() == *end / 6);
  for (const auto& endpoint : *list) FUZZ_CHECK(endpoint.query_port != 0);
  return 0;
}
