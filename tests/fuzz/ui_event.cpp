// The interface events the page reports for usage statistics.
#include "records/ui_event.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_record<records::UiEvent>(fuzz::bytes_of(data, size));
  return 0;
}
