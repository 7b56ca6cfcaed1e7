// Switching a game folder between the original game and Reborn: the chosen
// engine's stashed programs are copied over the folder's (all or none, by
// the engine package transaction), then the choice is saved in the state
// file. OpenMoHAA sits beside the game's programs and needs no switch.
//
// Names are found without regard to ASCII case, both in the stash and in
// the game folder, so "mohaa.exe" in the folder is replaced, never joined
// by a second "MOHAA.exe".
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/platform/package/package.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "platform/engine/engine_error.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/running_check.hpp"
#include "platform/engine/state_recovery.hpp"
#include "records/result.hpp"

namespace platform::engine {

// One copy: the file at `source` replaces (or becomes) `destination`.
struct CopyPair {
  std::filesystem::path source;
  std::filesystem::path destination;
  bool operator==(const CopyPair&) const = default;
};

// The copies that bring the stash's game programs into the folder: each
// program the stash holds as a regular file that differs from the folder's
// (or that the folder lacks). Only the game programs are considered.
std::vector<CopyPair> engine_swap_operations(const std::filesystem::path& stash,
                                             const std::filesystem::path& game_folder);

// Whether both files hash and their digests are equal; a missing, unreadable
// or irregular file (a pipe, a device) is never identical.
bool files_identical(const std::filesystem::path& first, const std::filesystem::path& second);

// Runs the copies as one transaction. Permission refused at a path is the
// protected-folder error naming it; any other failure is OverlayFailed. A
// backup kept after a failed restore is told to `backup_kept`.
records::Result<void, EngineError> apply_file_operations(const std::vector<CopyPair>& pairs,
                                                         const core::platform::package::BackupKept& backup_kept = {});

// Makes `engine` the folder's active engine. `running` is the verdict the
// caller took just before; it is consulted only when something is to be
// copied. The state file is read before anything changes; one that cannot
// be read refuses the switch, a damaged one is rebuilt and set aside as the
// programs are switched (`state_recovery.hpp`), and that is told back.
records::Result<std::optional<StateRepair>, EngineError> switch_engine(
    const std::filesystem::path& game_folder, EngineChoice engine, const RunningPrograms& running,
    const EngineCapabilities& capabilities, const core::platform::reborn::RebornPackages& reborn,
    const core::platform::package::BackupKept& backup_kept = {});

}  // namespace platform::engine
