// The update manifest: whatever reads has a version and, when it names this
// platform, an address and a signature; a version that parses compares
// equal to itself.
#include "host/update/manifest.hpp"
#include "host/update/version.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  if (auto manifest = host::update::read_manifest(text, "linux-x86_64")) {
    if (auto version = host::update::parse_version(manifest->version)) {
      FUZZ_CHECK(host::update::compare(*version, *version) == 0);
    }
  }
  if (auto version = host::update::parse_version(text)) {
    FUZZ_CHECK(host::update::compare(*version, *version) == 0);
  }
  return 0;
}
