// What killed runs left: in the system temporary folder, the staging folders
// of installs that ended without removing theirs (a kill, a crash, a power
// cut); beside installed packages, the removals that stopped halfway. Both
// are dealt with once at start, off the main thread; what a live operation
// holds (this run's, or another running copy's) stays.
#pragma once

#include <cstddef>
#include <filesystem>

namespace app::startup {

// Removes the system temporary folder's staging folders that no live
// install holds; gives how many went (logged when any).
std::size_t sweep_left_staging(const std::filesystem::path& root);

// Takes to their end the removals of installed packages that a kill left
// halfway (app/installed/interrupted.hpp), for the install record at
// `record`; gives how many.
std::size_t finish_left_removals(const std::filesystem::path& record);

}  // namespace app::startup
