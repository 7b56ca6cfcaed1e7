// A downloaded Reborn package as the unpacking reads it: whatever the bytes
// and product set, the result is exactly the set's programs, each once, in
// byte order of their lower-case names, each a plain file name with the
// digest of its contents; and every failure has its text.
#include <string>

#include "core/platform/package/package.hpp"
#include "core/platform/reborn/reborn_archive.hpp"
#include "host/folder_names.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rb = core::platform::reborn;
  if (size == 0) return 0;
  const std::uint8_t product_set = data[0] & 3;
  const auto files = rb::read_reborn_archive(product_set, std::span<const std::uint8_t>(data + 1, size - 1));
  if (!files) {
    FUZZ_CHECK(!rb::message(files.error()).empty());
    return 0;
  }
  const auto expected = rb::reborn_expected_programs(product_set);
  FUZZ_CHECK(files->size() == expected.size());
  std::string previous;
  for (const auto& file : *files) {
    const std::string key = host::ascii_lower(file.name);
    FUZZ_CHECK(key > previous);
    previous = key;
    FUZZ_CHECK(file.name.find('/') == std::string::npos && file.name.find('\\') == std::string::npos);
    FUZZ_CHECK(file.sha256 == core::platform::package::sha256_hex(file.contents));
    FUZZ_CHECK(file.contents.size() <= rb::max_reborn_program_bytes);
  }
  return 0;
}
