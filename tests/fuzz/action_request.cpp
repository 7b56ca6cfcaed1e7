// The admin_action argument as the page sends it.
#include "records/admin.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_record<records::ActionRequest>(fuzz::bytes_of(data, size));
  return 0;
}
