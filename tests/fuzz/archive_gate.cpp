// A downloaded package at the gate: verified, and when it passes, the maps
// it lists meet the wanted-map check.
#include <fstream>

#include "core/install/archive_gate.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  static const fakes::TempFolder folder;
  const auto path = folder / "staged.pk3";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  auto maps = core::install::verify_archive({path, "staged.pk3"});
  if (!maps) {
    FUZZ_CHECK(!maps.error().text().empty());
    return 0;
  }
  for (const auto& map : *maps) {
    auto match = core::install::check_wanted_map(*maps, map.key.value, map.checksum);
    FUZZ_CHECK(match.has_value() && match->key == map.key);
  }
  return 0;
}
