// What the tests of session-based commands resolve against: pinned Reborn
// facts that match no program in a fixture folder, and a game folder of
// Allied Assault that runs with the original programs (on the Windows
// profile) and holds one map.
#pragma once

#include <string>
#include <utility>

#include "core/platform/reborn/reborn_packages.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace session_tests {

inline core::platform::reborn::RebornPackages reborn_packages() {
  core::platform::reborn::RebornPins pins;
  pins.source_commit = std::string(40, 'c');
  pins.program_digests = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'd')};
  return core::platform::reborn::RebornPackages(std::move(pins));
}

// The 12-byte header of a map whose checksum is `checksum`.
inline std::string bsp(char checksum) {
  return std::string("2015") + '\x13' + std::string(3, '\0') + checksum + std::string(3, '\0');
}

inline void write_allied_assault_folder(const fakes::TempFolder& game) {
  game.write("mohaa.exe", "retail program");
  game.write("main/pak0.pk3dir/maps/dm/mohdm1.bsp", bsp(1));
}

}  // namespace session_tests
