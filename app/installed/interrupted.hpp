// Finishing removals that a kill interrupted. A removal moves the package
// aside under a locked temporary name of its folder (".quillmar-tmp-" and
// six letters or digits taken from its file name, so that the name tells
// whose it is), puts back the game's own file it displaced, rewrites the record and
// then deletes the temporary. Killed before the record was rewritten, it
// leaves an unlocked temporary holding the package while the record still
// names the item, whose own name no longer holds it: this sweep, run at
// start, takes such a removal to its end (the displaced file back when it
// is still aside, the item out of the record, the temporary deleted), so
// that the player sees either the item with its file or neither. Other
// temporaries are left to the ordinary sweeps.
#pragma once

#include <cstddef>
#include <filesystem>

#include "host/atomic_file.hpp"

namespace app::installed {

// The temporary name a removal moves the package at `path` to.
std::filesystem::path removal_temporary(const std::filesystem::path& path);

// The folders looked at, at most (the distinct folders of the record's
// items), and the temporaries of one folder looked at.
inline constexpr std::size_t interrupted_folder_limit = 64;
inline constexpr std::size_t interrupted_candidate_limit = 16;

// Finishes the interrupted removals of the record's items; gives how many.
// Runs under the record's change lock; an unreadable record is left alone.
std::size_t finish_interrupted_removals(const std::filesystem::path& record,
                                        host::FileOps& ops = host::system_file_ops());

}  // namespace app::installed
