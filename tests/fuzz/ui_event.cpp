// The interface events the page reports for usage statistics, and the
// analytics event each becomes.
#include "records/ui_event.hpp"
#include "records/telemetry_event.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::UiEvent>(bytes);
  if (auto value = records::json::parse(bytes)) {
    if (auto event = records::json::read_value<records::UiEvent>(*value)) {
      FUZZ_CHECK(records::event_properties(records::from_ui_event(*event)).has_value());
    }
  }
  return 0;
}
