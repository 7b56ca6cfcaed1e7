// A package or list address from a server or the catalogue, through the URL
// parser: what parses writes an address that parses to itself.
#include "core/content/url.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  auto url = core::content::parse_http_url(text);
  if (!url) return 0;
  const std::string href = url->href();
  FUZZ_CHECK(href.starts_with("http://") || href.starts_with("https://"));
  FUZZ_CHECK(!url->path.empty() && url->path.front() == '/');
  auto again = core::content::parse_http_url(href);
  FUZZ_CHECK(again.has_value() && again->href() == href);
  return 0;
}
