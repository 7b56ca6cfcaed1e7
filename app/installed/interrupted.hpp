// Finishing removals that a kill interrupted. A removal moves the package
// aside under a locked temporary name of its folder (".quillmar-removal-"
// and six letters or digits taken from its file name, so that the name
// tells whose it is), puts back the game's own file it displaced, rewrites
// the record and then deletes the temporary. Killed before the record was
// rewritten, it leaves an unlocked temporary holding the package while the
// record still names the item, whose own name no longer holds it: this
// sweep takes such a removal to its end (the displaced file back when it is
// still aside, the item out of the record, the temporary deleted), so that
// the player sees either the item with its file or neither. It runs at
// start and before the Installed list and a removal look at the record.
//
// Only the record can tell a removal cut short from one that finished, so
// the name is one that no other sweep takes: the sweeps of the package
// transaction and the engine operations (".quillmar-tmp-") leave it alone,
// in whatever order they run. The ".quillmar-tmp-" names an older build's
// removals used are finished the same way; other temporaries are left to
// the ordinary sweeps.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "host/atomic_file.hpp"

namespace app::installed {

// The start of a removal's temporary name.
inline constexpr std::string_view removal_temporary_prefix = ".quillmar-removal-";

// The temporary name a removal moves the package at `path` to.
std::filesystem::path removal_temporary(const std::filesystem::path& path);

// The folders looked at, at most (the distinct folders of the record's
// items), and the temporaries of one folder looked at.
inline constexpr std::size_t interrupted_folder_limit = 64;
inline constexpr std::size_t interrupted_candidate_limit = 16;

// Finishes the interrupted removals of the record's items; gives how many.
// Looks in the folders of the record's items and in `also` (where a removal
// that finished may have left its temporary after the record let go of its
// folder's last item). Runs under the record's change lock; an unreadable
// record is left alone.
std::size_t finish_interrupted_removals(const std::filesystem::path& record,
                                        host::FileOps& ops = host::system_file_ops(),
                                        const std::vector<std::filesystem::path>& also = {});

}  // namespace app::installed
