// The master server's greeting: the challenge after "\secure\", and the
// request line answering it.
#include "core/discovery/master_protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core::discovery;
  auto challenge = parse_secure_challenge(fuzz::bytes_of(data, size));
  if (!challenge) return 0;
  FUZZ_CHECK(challenge->size() == 6);
  auto line = encode_validation("mohaa", "Abc123", *challenge);
  FUZZ_CHECK(line.has_value());
  return 0;
}
