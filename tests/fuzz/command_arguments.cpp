// A page call's arguments text: the search for the argument that holds a
// syntax fault names a key only when the text is no JSON, and never reads
// past the text.
#include "records/args.hpp"
#include "records/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  const auto key = records::key_holding_syntax_fault(text);
  if (records::json::parse(text)) FUZZ_CHECK(!key.has_value());
  return 0;
}
