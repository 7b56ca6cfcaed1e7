// A Wine registry file (system.reg, user.reg) from a prefix: the streamed
// reader. The same bytes fed whole and in small pieces give the same keys,
// and every key it holds is found again by its path.
#include "host/wine/registry_file.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

std::optional<host::wine::RegistryHive> parse(std::string_view bytes, std::size_t piece,
                                              std::vector<std::string> keep) {
  host::wine::RegistryParser parser(std::move(keep));
  for (std::size_t at = 0; at < bytes.size(); at += piece) parser.feed(bytes.substr(at, piece));
  return std::move(parser).finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  const std::string_view text(bytes.data(), bytes.size());
  const auto whole = parse(text, text.size() + 1, {});
  const auto pieces = parse(text, 5, {});
  FUZZ_CHECK(whole.has_value() == pieces.has_value());
  if (!whole) return 0;
  FUZZ_CHECK(whole->keys().size() == pieces->keys().size());
  FUZZ_CHECK(whole->arch() == pieces->arch());
  for (std::size_t i = 0; i < whole->keys().size(); ++i) {
    const auto& key = whole->keys()[i];
    FUZZ_CHECK(key.path == pieces->keys()[i].path && key.values == pieces->keys()[i].values);
    FUZZ_CHECK(whole->find(key.path) == &key);
    for (const auto& name : whole->subkey_names(key)) {
      FUZZ_CHECK(whole->find(key.path.empty() ? name : key.path + "\\" + name) != nullptr);
    }
  }
  // Keeping a part keeps no more than the whole.
  const auto part = parse(text, 64, {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"});
  FUZZ_CHECK(part && part->keys().size() <= whole->keys().size());
  return 0;
}
