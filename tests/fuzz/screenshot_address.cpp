// An image text of a catalogue record through the storage rule (resolved
// against the storage host, kept only on the catalogue's domain, http made
// https), and a screenshot answer's Content-Type through the image types.
#include "core/content/catalogue/entries.hpp"
#include "core/content/catalogue/images.hpp"
#include "core/content/url.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace catalogue = core::content::catalogue;
  const auto text = fuzz::bytes_of(data, size);
  const catalogue::CatalogueSites sites{"site.test", "storage.db.test", "db.test"};
  if (auto url = catalogue::storage_url(text, sites)) {
    FUZZ_CHECK(!url->starts_with("http://"));
    // What the rule gives, it gives back unchanged (the screenshot command
    // relies on it).
    FUZZ_CHECK(catalogue::storage_url(*url, sites) == url);
  }
  const auto base = core::content::parse_http_url("https://storage.db.test/a/b");
  if (auto resolved = core::content::resolve_http_url(*base, text)) {
    auto again = core::content::parse_http_url(resolved->href());
    FUZZ_CHECK(again.has_value() && again->href() == resolved->href());
  }
  if (auto mime = catalogue::image_mime(text)) FUZZ_CHECK(mime->starts_with("image/"));
  return 0;
}
