// What every fuzz target shares: the entry point's declaration, a check that
// stops the run on a broken property, and the record round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

// What a record reader must hold for any text: a record it reads writes
// back, reads again and writes the same text a second time. The same bytes
// go through the value reader too (the page's arguments arrive parsed).
template <class T>
void read_record(std::string_view text) {
  namespace json = records::json;
  if (auto read = json::read_text<T>(text)) {
    auto written = json::write_compact(*read);
    FUZZ_CHECK(written.has_value());
    auto again = json::read_text<T>(*written);
    FUZZ_CHECK(again.has_value());
    auto rewritten = json::write_compact(*again);
    FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
  }
  if (auto value = json::parse(text)) {
    auto read = json::read_value<T>(*value);
    if (read) FUZZ_CHECK(json::write_compact(*read).has_value());
  }
}

}  // namespace fuzz
