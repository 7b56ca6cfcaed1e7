// A state file that cannot be read never keeps a game folder from changing
// engines. A file whose own bytes, size, format or kind are at fault (cut
// short, not JSON, from a newer Quillmar, a folder, a pipe, a link to a
// device) is set aside beside itself as "state.json.bad" (then
// "state.json.bad-2" and on, never over an earlier one), and the record is
// rebuilt from what the folder holds: the stashed programs and their
// digests, the Reborn receipt when the Reborn stash holds the pinned build,
// the engine whose programs are in place. A file the system refuses to read
// (access denied, a device error) stays where it is.
//
// A change reads the record before it touches anything and sets a damaged
// file aside only at the point where it makes its change, putting it back
// when the change fails, so that a refused or failed change leaves the
// folder as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/platform/reborn/reborn_packages.hpp"
#include "host/atomic_file.hpp"
#include "platform/engine/engine_error.hpp"
#include "platform/engine/state_file.hpp"
#include "records/result.hpp"

namespace platform::engine {

// What became of a state file that could not be read.
struct StateRepair {
  std::filesystem::path path;                  // the state file
  EngineError problem;                         // why it could not be read
  std::optional<std::filesystem::path> aside;  // where it was set aside; none while it stays
  std::optional<EngineError> failure;          // why it stays, or why no record replaced it
};

// The record of the folder's stashes and programs (see above).
StateFile rebuild_engine_state(const std::filesystem::path& game_folder,
                               const core::platform::reborn::RebornPackages& reborn);

// Moves the state file aside; gives its new path.
records::Result<std::filesystem::path, EngineError> set_aside_engine_state(
    const std::filesystem::path& game_folder, host::FileOps& ops = host::system_file_ops());

// Mends the folder's state file now: none when it reads (or there is none);
// otherwise what was done, the file set aside and the record rebuilt where
// that could be done.
std::optional<StateRepair> repair_engine_state(const std::filesystem::path& game_folder,
                                               const core::platform::reborn::RebornPackages& reborn,
                                               host::FileOps& ops = host::system_file_ops());

// The record a change starts from: the state file's, an empty one when there
// is none, or the rebuilt one when the file is damaged (`repair` then names
// the file and its fault). A file the system refuses to read is the
// reader's error.
struct StateForChange {
  StateFile state;
  std::optional<StateRepair> repair;
};
records::Result<StateForChange, EngineError> read_state_for_change(
    const std::filesystem::path& game_folder, const core::platform::reborn::RebornPackages& reborn);

// Makes a change and records it: prepares `read.state` under a temporary
// name, sets a damaged file aside, runs `change` and then puts the record in
// place. Should `change` fail, the prepared record goes and the damaged file
// comes back, and its error is given. Gives what was done about a damaged
// file.
records::Result<std::optional<StateRepair>, EngineError> record_change(
    const std::filesystem::path& game_folder, StateForChange read,
    const std::function<records::Result<void, EngineError>()>& change, host::FileOps& ops = host::system_file_ops());

}  // namespace platform::engine
