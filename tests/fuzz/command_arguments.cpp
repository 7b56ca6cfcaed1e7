// A page call's arguments text: the search for the argument that holds a
// syntax fault names a key only when the text is no JSON, a repeated key is
// found only in JSON, and neither search reads past the text.
#include "records/args.hpp"
#include "records/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  const auto key = records::key_holding_syntax_fault(text);
  const auto repeated = records::first_repeated_key(text);
  if (records::json::parse(text)) {
    FUZZ_CHECK(!key.has_value());
  } else {
    FUZZ_CHECK(!repeated.has_value());
  }
  if (repeated) FUZZ_CHECK(repeated->reason.starts_with("duplicate field `"));
  return 0;
}
