// "admin-servers.json": whatever it holds, a list it reads is written in the
// pretty form and reads back to the same servers.
#include "records/admin.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::ListFile>(bytes);
  if (auto list = records::json::read_text<records::ListFile>(bytes)) {
    auto again = records::json::read_text<records::ListFile>(records::admin_list_text(list->servers));
    FUZZ_CHECK(again.has_value() && again->servers == list->servers && again->v == 1);
  }
  return 0;
}
