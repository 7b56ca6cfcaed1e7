// Laying the Reborn package over a game folder, reversibly: each game
// program the package replaces is first saved in the original stash (unless
// it is Reborn's already or an earlier original is stashed), the package's
// files are written into the Reborn stash and then over the folder's
// programs, and the state file records the originals' digests, the package
// and Reborn as the selected engine.
//
// Programs are found without regard to ASCII case, in the folder and in the
// stashes, so a folder's "mohaa.exe" is saved and replaced in place, never
// joined by a second "MOHAA.exe". A program is read only when it is a
// regular file, opened without blocking.
//
// A stash copy is written under a temporary name in the stash folder and
// given its name only once complete: a copy that fails part-way leaves no
// file that a later switch could take for the original program. What a
// killed overlay left under temporary names (in the original stash, in
// ".quillmar-engines" where the package is staged, beside the programs the
// transactions write) is removed at the start of the next one; the stashes
// themselves are the engine state and stay.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/platform/package/package.hpp"
#include "core/platform/reborn/reborn_archive.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "host/atomic_file.hpp"
#include "platform/engine/engine_error.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/running_check.hpp"
#include "platform/engine/state_recovery.hpp"
#include "platform/engine/switching.hpp"
#include "records/result.hpp"

namespace platform::engine {

// For each file in order: the Reborn stash's copy onto the game folder's
// program of that name (its spelling on disk when one exists).
std::vector<CopyPair> overlay_install_operations(const std::vector<core::platform::reborn::OverlayFile>& files,
                                                 const std::filesystem::path& reborn_stash,
                                                 const std::filesystem::path& game_folder);

// Makes the package's files the folder's programs (see above). `running` is
// the verdict the caller took just before; `reborn` gives Reborn's program
// digests and source commit. The stash copies are made through `ops`. The
// state file is read before anything changes; one that cannot be read
// refuses, a damaged one is rebuilt and set aside as the programs go in
// (`state_recovery.hpp`), and that is told back. A failure (a full disk
// among them) takes away what the overlay made: the stash files it wrote
// where there were none and the folders it created.
records::Result<std::optional<StateRepair>, EngineError> apply_engine_overlay(
    const std::filesystem::path& game_folder, const core::platform::reborn::RebornPackage& package,
    const std::vector<core::platform::reborn::OverlayFile>& files, const RunningPrograms& running,
    const EngineCapabilities& capabilities, const core::platform::reborn::RebornPackages& reborn,
    const core::platform::package::BackupKept& backup_kept = {}, host::FileOps& ops = host::system_file_ops());

}  // namespace platform::engine
