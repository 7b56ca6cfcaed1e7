/*
 * Compares an engine's stashed programs with those in the game folder by digest, copies over the
 * ones that differ and records the engine as selected. switch_engine checks support, clears
 * leftovers, reads the state record and confirms the engine is installed before
 * engine_swap_operations lists the copies. The copying runs as a callback handed to record_change
 * together with the new state, and apply_file_operations turns a failed transaction into an error
 * carrying the path.
 */
#include "platform/engine/switching.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "host/folder_names.hpp"
#include "host/io_errors.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/leftovers.hpp"
#include "platform/engine/state_file.hpp"
#include "platform/engine/state_recovery.hpp"

namespace platform::engine {
namespace {

namespace fs = std::filesystem;

// stat follows links, so a link to a regular file counts; a path that cannot be examined counts as
// not regular.
bool regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every engine but Reborn maps to the original game's stash, so OpenMoHAA must be dealt with
// before this is called. The result refers to `out`, which has to outlive it.
const fs::path& stash_of(const fs::path& game_folder, EngineChoice engine, fs::path& out) {
  out = engines_folder(game_folder) /
        std::string(engine == EngineChoice::Reborn ? reborn_stash_name : original_stash_name);
  return out;
}

}  // namespace

bool files_identical(const fs::path& first, const fs::path& second) {
  auto a = file_sha256(first);
  // A failed hash means "different", so a folder that lacks a program still gets its copy.
  if (!a) return false;
  auto b = file_sha256(second);
  return b && *a == *b;
}

std::vector<CopyPair> engine_swap_operations(const fs::path& stash, const fs::path& game_folder) {
  std::vector<CopyPair> pairs;
  for (const auto name : game_program_names) {
    const auto stashed = host::find_entry_ignoring_case(stash, name);
    // A program the stash lacks is skipped, which leaves the folder's own file as it is.
    if (!stashed || !regular_file(*stashed)) continue;
    const fs::path destination = host::join_ignoring_case(game_folder, name);
    if (files_identical(*stashed, destination)) continue;
    pairs.push_back({*stashed, destination});
  }
  return pairs;
}

records::Result<void, EngineError> apply_file_operations(const std::vector<CopyPair>& pairs,
                                                         const core::platform::package::BackupKept& backup_kept) {
  using core::platform::package::PackageError;
  std::vector<core::platform::package::FileOperation> operations;
  operations.reserve(pairs.size());
  // FileOperation takes the destination first, the reverse of CopyPair; swapping the two would aim
  // the writes at the stash.
  for (const auto& pair : pairs) operations.push_back({pair.destination, pair.source});
  auto done = core::platform::package::install_transaction(operations, backup_kept);
  if (done) return {};
  const PackageError& error = done.error();
  // Only an Io failure is tested for refused permission or a full disk; everything else falls
  // through to the overlay error below.
  if (error.kind == PackageError::Kind::Io && host::is_permission_refusal(error.source)) {
    return records::Err{EngineError::protected_path(error.path, error.source)};
  }
  // A full disk is said as such, with the folder it happened in.
  if (error.kind == PackageError::Kind::Io &&
      (error.source == std::errc::no_space_on_device || error.source.value() == EDQUOT)) {
    return records::Err{EngineError::filesystem(error.path, error.source)};
  }
  // The path, then the system's text if there is a code: "/g/MOHAA.exe: Input/output error", or
  // the path alone.
  std::string source = error.path.string();
  if (error.source) source += ": " + error.source.message();
  return records::Err{EngineError::overlay_failed(std::move(source))};
}

records::Result<std::optional<StateRepair>, EngineError> switch_engine(
    const fs::path& game_folder, EngineChoice engine, const RunningPrograms& running,
    const EngineCapabilities& capabilities, const core::platform::reborn::RebornPackages& reborn,
    const core::platform::package::BackupKept& backup_kept) {
  if (!capabilities.supports(engine)) return records::Err{EngineError::unsupported(engine, capabilities.platform)};
  // What killed engine operations left goes first, even when this switch
  // then has nothing to write.
  sweep_engine_leftovers(game_folder);
  // The record is read before anything changes: a file that cannot be read
  // refuses here, a damaged one is rebuilt and set aside with the change.
  auto read = read_state_for_change(game_folder, reborn);
  if (!read) return records::Err{read.error()};
  const auto inventory = inspect_engine_state(game_folder, capabilities.platform, reborn);
  const bool present = engine == EngineChoice::Original    ? inventory.original_installed
                       : engine == EngineChoice::Openmohaa ? inventory.openmohaa_installed
                                                           : inventory.reborn_installed;
  if (!present) return records::Err{EngineError::selected_unavailable(engine)};
  // OpenMoHAA leaves here before any copy is planned, so even a damaged record is not rewritten on
  // this path.
  if (engine == EngineChoice::Openmohaa) return std::optional<StateRepair>{};

  fs::path stash;
  const auto pairs = engine_swap_operations(stash_of(game_folder, engine, stash), game_folder);
  // Nothing to copy leaves the record alone, unless it is damaged: then the
  // programs in place are this engine's, and the rebuilt record says so.
  if (pairs.empty() && !read->repair) return std::optional<StateRepair>{};
  // With only a damaged record to replace, no program file is touched and the running games do not
  // matter.
  if (!pairs.empty()) {
    switch (running.verdict) {
      case RunningPrograms::Verdict::Running: return records::Err{EngineError::games_running(running.names)};
      case RunningPrograms::Verdict::Failed: return records::Err{EngineError::running_check_failed()};
      case RunningPrograms::Verdict::Clear: break;
    }
  }
  read->state.selected = engine;
  // `*read` is moved from here, so nothing after this may use it. The lambda borrows `pairs` and
  // `backup_kept`, and with no pairs it reports success so that the rebuilt record can still be
  // saved.
  return record_change(game_folder, std::move(*read), [&]() -> records::Result<void, EngineError> {
    if (pairs.empty()) return {};
    return apply_file_operations(pairs, backup_kept);
  });
}

}  // namespace platform::engine
