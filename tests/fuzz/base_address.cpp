// A `hosts.*` setting read as a service's base address: what reads is an
// http or https address with no path, and reads again as itself.
#include "host/http/base_address.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto setting = fuzz::bytes_of(data, size);
  if (auto base = host::http::base_address(setting)) {
    FUZZ_CHECK(base->starts_with("https://") || base->starts_with("http://"));
    FUZZ_CHECK(!base->ends_with("/"));
    auto again = host::http::base_address(*base);
    FUZZ_CHECK(again && *again == *base);
  }
  return 0;
}
