// What killed runs left in the system temporary folder: the staging folders
// of installs that ended without removing theirs (a kill, a crash, a power
// cut). Removed once at start, off the main thread; a folder that a live
// install holds (this run's, or another running copy's) stays.
#pragma once

#include <cstddef>
#include <filesystem>

namespace app::startup {

// Removes the system temporary folder's staging folders that no live
// install holds; gives how many went (logged when any).
std::size_t sweep_left_staging(const std::filesystem::path& root);

}  // namespace app::startup
