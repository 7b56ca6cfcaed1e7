// The datagrams of a GameSpy "\status\" reply, cut from the input at each
// 0xFF byte: their part numbers, the reply they make whole or the parts
// that came, and the pairs of what is read.
#include "core/discovery/status_parts.hpp"
#include "core/discovery/protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core::discovery;
  const auto input = fuzz::bytes_of(data, size);
  StatusReplyParts parts;
  bool whole = false;
  std::size_t datagrams = 0;
  for (std::size_t start = 0; start <= input.size() && datagrams < 64; ++datagrams) {
    const std::size_t cut = std::min(input.find('\xFF', start), input.size());
    const auto datagram = input.substr(start, cut - start);
    if (const auto part = read_status_part(datagram)) {
      FUZZ_CHECK(part->text.size() <= datagram.size());
      FUZZ_CHECK(!part->query || (part->number >= 1 && part->number <= status_part_limit));
    }
    whole = parts.add(datagram);
    start = cut + 1;
  }
  FUZZ_CHECK(whole == parts.whole().has_value());
  if (parts.whole()) {
    FUZZ_CHECK(parts.whole()->size() <= input.size());
    (void)parse_gamespy_status(*parts.whole());
  } else {
    const auto partial = parts.partial();
    FUZZ_CHECK(partial.size() <= status_query_limit);
    for (const auto& text : partial) {
      FUZZ_CHECK(text.size() <= status_gather_bytes);
      (void)parse_gamespy_status(text);
    }
  }
  return 0;
}
