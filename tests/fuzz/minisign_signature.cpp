// A signature as the manifest carries it (base64 of a .minisig file): what
// reads has a trusted comment of one line, and checking it against any
// bytes and a fixed key returns an answer.
#include "host/update/minisign.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  if (auto signature = host::update::read_signature(text)) {
    FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
    host::update::PublicKey key;
    key.key_id = signature->key_id;
    (void)host::update::verify(key, *signature, text);
  }
  return 0;
}
