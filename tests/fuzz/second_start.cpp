// The message a second start hands to the running copy over its socket. A
// message that reads encodes back to the same bytes.
#include "shell/single_instance.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  auto start = shell::decode_second_start(bytes);
  if (!start) return 0;
  auto again = shell::decode_second_start(shell::encode_second_start(*start));
  FUZZ_CHECK(again && again->args == start->args && again->working_folder == start->working_folder);
  return 0;
}
