// A sign-in entry read at start: whatever the file holds, the entry made of
// it starts the running program, and making it again changes nothing.
#include "app/autostart/autostart.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  (void)app::autostart::exec_program(text);
  const std::string program = "/opt/My \"Games\" 100% $x/quillmar";
  auto entry = app::autostart::entry_for_program(text, program);
  FUZZ_CHECK(entry);
  if (!*entry) return 0;
  auto again = app::autostart::entry_for_program(**entry, program);
  FUZZ_CHECK(again && !*again);
  return 0;
}
