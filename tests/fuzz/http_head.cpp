// The head of an HTTP answer as the transport hands it over, line by line:
// status lines, header fields and the end of the head; and a declared
// length. Views stay inside the line; a length reads back as its digits.
#include <string>

#include "host/http/head_line.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  std::size_t start = 0;
  // One head line per "\n"-ended piece, as the transport cuts them.
  for (std::size_t lines = 0; start < bytes.size() && lines < 4096; ++lines) {
    const auto end = bytes.find('\n', start);
    const auto line = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
    const auto read = host::http::read_head_line(line);
    FUZZ_CHECK(inside(read.name, line) && inside(read.value, line));
    if (read.kind == host::http::HeadLine::Kind::Status) FUZZ_CHECK(read.status >= 0 && read.status <= 999);
    if (read.kind == host::http::HeadLine::Kind::Field && host::http::same_name(read.name, "Content-Length")) {
      if (auto length = host::http::read_length(read.value)) {
        FUZZ_CHECK(host::http::read_length(std::to_string(*length)) == length);
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return 0;
}
