// The usage statistics' files: the sharing choice ("telemetry.json"), the
// crash marker ("telemetry-crash.json") with the event made from it, and the
// previous run's version ("telemetry-version.txt").
#include "app/telemetry/crash.hpp"
#include "records/telemetry_choice.hpp"
#include "records/telemetry_event.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::StoredChoice>(bytes);
  fuzz::read_record<records::CrashMarker>(bytes);
  if (auto marker = records::json::read_text<records::CrashMarker>(bytes)) {
    auto event = app::telemetry::exception_event(*marker);
    FUZZ_CHECK(records::event_properties(event).has_value());
  }
  (void)app::telemetry::valid_stored_version(bytes);
  return 0;
}
