// The reading of a keyring service's refusal (its D-Bus error text): the
// words given are one of the fixed sentences or the service's own text, a
// collection's name taken from the text is short and plain, and the text
// itself is kept whole as the detail.
#include "host/credentials/store.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::bytes_of(data, size));
  for (const bool missing : {false, true}) {
    for (const bool locked : {false, true}) {
      const auto error = host::credentials::keyring_refusal(text, missing, locked);
      FUZZ_CHECK(error.detail == text);
      FUZZ_CHECK(error.kind == host::credentials::StoreError::Kind::Failed);
      if (locked) {
        FUZZ_CHECK(error.text == "the keyring is locked");
      } else if (missing) {
        FUZZ_CHECK(error.text.starts_with("the keyring has no ") && error.text.size() <= 64 + 40);
      } else {
        FUZZ_CHECK(error.text == text);
      }
    }
  }
  return 0;
}
