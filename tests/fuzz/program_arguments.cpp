// The program's own command line as /proc/self/cmdline holds it, read for
// the restart after an update: every argument comes back whole, none holds
// a NUL, and joined again they give the text after the program's name (up
// to the cap on their number).
#include "host/update/install.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto cmdline = fuzz::bytes_of(data, size);
  const auto arguments = host::update::arguments_after_name(cmdline);
  std::string joined;
  for (const auto& argument : arguments) {
    FUZZ_CHECK(argument.find('\0') == std::string::npos);
    joined += argument;
    joined += '\0';
  }
  const auto name_end = cmdline.find('\0');
  if (name_end == std::string_view::npos) {
    FUZZ_CHECK(arguments.empty());
  } else {
    std::string rest(cmdline.substr(name_end + 1));
    if (!rest.empty() && rest.back() != '\0') rest += '\0';
    // Past the cap only a prefix is kept.
    if (arguments.size() < 4096)
      FUZZ_CHECK(joined == rest);
    else
      FUZZ_CHECK(rest.starts_with(joined));
  }
  return 0;
}
