// The updater's key setting (base64 of a .pub file): read or refused,
// never anything else; what reads reads again with blanks around it.
#include <string>

#include "host/update/minisign.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  if (auto key = host::update::read_public_key(text)) {
    auto again = host::update::read_public_key(" " + std::string(text) + "\n");
    FUZZ_CHECK(again && again->key == key->key && again->key_id == key->key_id);
  }
  return 0;
}
