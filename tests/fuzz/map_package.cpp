// A ".pk3" package in a game's data folder, read by the map index: the
// archive, its entries' names and each map's 12-byte header.
#include <fstream>

#include "core/mapindex/map_index.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mapindex = core::mapindex;
  const auto bytes = fuzz::bytes_of(data, size);
  (void)mapindex::parse_bsp_header(bytes);

  static const fakes::TempFolder folder;
  {
    std::ofstream out(folder / "pak0.pk3", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  mapindex::MapIndex index;
  auto built = mapindex::build_map_index(index, folder.path());
  FUZZ_CHECK(built.has_value());  // an unreadable package is skipped, not a failure
  mapindex::finish_map_index(index);
  FUZZ_CHECK(index.archives + index.skipped_count == 1);
  for (const auto& [key, record] : index.maps) FUZZ_CHECK(mapindex::lookup_map(index, record.name) == &record);
  return 0;
}
