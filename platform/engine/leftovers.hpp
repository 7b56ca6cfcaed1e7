// What killed engine operations left in a game folder: the temporary files
// of the package transaction (beside the programs, in the folders an
// OpenMoHAA release fills, in ".quillmar-engines" and its two stashes) and
// the OpenMoHAA install's staging folders beside the game folder. Each
// engine operation sweeps them before it starts, whether it then writes or
// not, and so does the start once the session's folder is known; an entry
// that a live operation holds locked (this run's, or another running
// copy's) stays.
#pragma once

#include <cstddef>
#include <filesystem>

namespace platform::engine {

// Removes the unlocked temporaries of `game_folder`: in the folder itself,
// in each folder directly below it (at most 64, never through a link), in
// ".quillmar-engines/original" and ".quillmar-engines/reborn", and the
// OpenMoHAA staging folders in its parent. Gives how many went.
std::size_t sweep_engine_leftovers(const std::filesystem::path& game_folder);

}  // namespace platform::engine
