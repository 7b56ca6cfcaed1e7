// A server's Trovanex list, as the join reads it: the list, each entry's
// package file name, and the digest text.
#include "core/content/trovanex/trovanex.hpp"
#include "host/display_path.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace trovanex = core::content::trovanex;
  // The list is read as text, invalid sequences replaced.
  const std::string text = host::replace_invalid_utf8(fuzz::bytes_of(data, size));
  auto entries = trovanex::parse_list(text);
  if (!entries) {
    FUZZ_CHECK(!entries.error().text().empty());
    return 0;
  }
  for (const auto& entry : *entries) {
    FUZZ_CHECK(trovanex::parse_md5(trovanex::fmt_md5_hex(entry.md5)).value() == entry.md5);
    if (auto name = trovanex::entry_file_name(entry)) {
      FUZZ_CHECK(!name->empty() && name->find('/') == std::string::npos && name->find('\0') == std::string::npos);
    } else {
      FUZZ_CHECK(!name.error().text().empty());
    }
  }
  return 0;
}
