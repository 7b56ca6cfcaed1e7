// The start's narrowing of what an older build left open: the program's
// own folders become the player's alone (0700) and the files that hold the
// player's data (0600) where their modes let more through, so that a start
// that only reads them leaves no home readable by every local user. A
// build that makes them already makes them so (host::create_folders,
// host::private_file_mode); this is for the ones made before.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/types.hpp"

namespace app::startup {

// Whether `name` is one of the player's private files (or a damaged one's
// set-aside copy, "<name>.bad…") in the program's data, configuration or
// log folder.
bool is_private_file_name(std::string_view name);

// Narrows the folders of `folders` (the data, configuration, web-view, cache
// and log folders, and the folder named `identifier` above the logs) and
// the private files in them; logs what changed and what could not. Gives
// how many entries changed.
std::size_t narrow_private_modes(const shell::Folders& folders, std::string_view identifier);

}  // namespace app::startup
