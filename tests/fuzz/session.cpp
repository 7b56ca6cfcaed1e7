// The Session argument of the server commands, as the page sends it.
#include "records/session.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_record<records::Session>(fuzz::bytes_of(data, size));
  return 0;
}
