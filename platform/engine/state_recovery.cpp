/*
 * Rebuilds, sets aside and replaces an engine state file that cannot be used. The rebuilt record
 * comes from hashing the programs in the two stashes and the game folder, without any use of the
 * damaged bytes. repair_engine_state mends at once, while a change goes through
 * read_state_for_change and hands the result to record_change, which does the renames around the
 * caller's own work. No lock is taken here on the state file between the read and the write.
 */
#include "platform/engine/state_recovery.hpp"

#include <sys/stat.h>

#include <string>

#include "host/folder_names.hpp"
#include "platform/engine/inventory.hpp"

namespace platform::engine {
namespace {

namespace fs = std::filesystem;

// The names a damaged state file is set aside under, tried in this order.
constexpr int aside_names = 9;

// A regular file itself, not a link to one: stash files are ours.
bool is_own_file(const fs::path& path) {
  // lstat looks at the entry itself, so a link to a regular file gives false, as does a path that
  // cannot be examined.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct StashedProgram {
  std::size_t index;  // in game_program_names
  std::string name;   // as spelt in the stash
  std::string sha256;
};

// The game programs a stash holds as its own files, with their digests.
std::vector<StashedProgram> stashed_programs(const fs::path& stash) {
  std::vector<StashedProgram> found;
  // Going through the names in table order leaves the result sorted by index. pinned_receipt and
  // in_place rely on this when they look only at the front entry for program 0.
  for (std::size_t i = 0; i < game_program_names.size(); ++i) {
    const auto path = host::find_entry_ignoring_case(stash, game_program_names[i]);
    // A program that is absent, is not a regular file or cannot be hashed is left out, so one bad
    // entry does not stop the rebuild.
    if (!path || !is_own_file(*path)) continue;
    auto digest = file_sha256(*path);
    if (!digest) continue;
    found.push_back({i, path->filename().string(), std::move(*digest)});
  }
  return found;
}

// The receipt of the pinned Reborn build when the stash holds exactly the
// programs of one of its packages, each with Reborn's digest.
std::optional<RebornReceipt> pinned_receipt(const std::vector<StashedProgram>& stashed,
                                            const core::platform::reborn::RebornPackages& reborn) {
  // Program 0 is the base game; a stash without it matches no package.
  if (stashed.empty() || stashed.front().index != 0) return std::nullopt;
  std::uint8_t product_set = 0;
  RebornReceipt receipt;
  for (const auto& program : stashed) {
    const auto pinned = reborn.program_digest(game_program_names[program.index]);
    if (!pinned || *pinned != program.sha256) return std::nullopt;
    // Each program after the base game sets one bit, index 1 the lowest. A stash holding indexes 0
    // and 2 gives 1 << 1, which is 2; indexes 0, 1 and 2 give 3.
    if (program.index > 0) product_set = static_cast<std::uint8_t>(product_set | (1U << (program.index - 1)));
    receipt.files[program.name] = FileReceipt{program.sha256};
  }
  // The digests prove that each stashed program is Reborn's, and the count proves that none is
  // lacking: two stashed programs pass only when the package for their set expects two.
  if (core::platform::reborn::reborn_expected_programs(product_set).size() != stashed.size()) return std::nullopt;
  const auto package = reborn.package(product_set);
  receipt.version = std::string(package.version);
  receipt.source_commit = std::string(reborn.source_commit());
  receipt.filename = package.filename;
  receipt.archive_sha256 = package.sha256;
  return receipt;
}

// Whether the folder's own copy of the stashed base-game program is that one.
bool in_place(const fs::path& game_folder, const std::vector<StashedProgram>& stashed) {
  if (stashed.empty() || stashed.front().index != 0) return false;
  auto digest = file_sha256(host::join_ignoring_case(game_folder, game_program_names[0]));
  return digest && *digest == stashed.front().sha256;
}

}  // namespace

StateFile rebuild_engine_state(const fs::path& game_folder, const core::platform::reborn::RebornPackages& reborn) {
  const auto engines = engines_folder(game_folder);
  const auto originals = stashed_programs(engines / std::string(original_stash_name));
  const auto reborns = stashed_programs(engines / std::string(reborn_stash_name));
  StateFile state = empty_state();
  for (const auto& program : originals) state.original[program.name] = FileReceipt{program.sha256};
  state.reborn = pinned_receipt(reborns, reborn);
  // The Reborn stash is asked first, so it wins if both stashes hold the same base program. When
  // neither matches, `selected` keeps its value from the empty record.
  if (in_place(game_folder, reborns)) {
    state.selected = EngineChoice::Reborn;
  } else if (in_place(game_folder, originals)) {
    state.selected = EngineChoice::Original;
  }
  return state;
}

records::Result<fs::path, EngineError> set_aside_engine_state(const fs::path& game_folder, host::FileOps& ops) {
  const auto path = state_file_path(game_folder);
  for (int n = 1; n <= aside_names; ++n) {
    fs::path aside = path;
    // The first try is "state.json.bad", the second "state.json.bad-2" and the last
    // "state.json.bad-9".
    aside += n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n);
    auto moved = host::move_without_replacing(path, aside, ops);
    if (moved) return aside;
    // Only a name already taken leads to the next one; another failure would not be cured by a new
    // name.
    if (moved.error().io != std::errc::file_exists)
      return records::Err{engine_error_for_change(path, moved.error().io)};
  }
  return records::Err{EngineError::filesystem(path, std::make_error_code(std::errc::file_exists))};
}

std::optional<StateRepair> repair_engine_state(const fs::path& game_folder,
                                               const core::platform::reborn::RebornPackages& reborn,
                                               host::FileOps& ops) {
  auto read = read_engine_state_file(game_folder);
  if (read) return std::nullopt;
  StateRepair repair{state_file_path(game_folder), read.error().error, std::nullopt, std::nullopt};
  // A file the system would not let us read is reported with neither `aside` nor `failure` set.
  if (!read.error().damaged) return repair;
  const StateFile rebuilt = rebuild_engine_state(game_folder, reborn);
  auto aside = set_aside_engine_state(game_folder, ops);
  // Writing now would replace the damaged file that could not be moved, so the repair stops here.
  if (!aside) {
    repair.failure = aside.error();
    return repair;
  }
  repair.aside = *aside;
  // If this write fails, `aside` and `failure` are both set: the old file has moved and no record
  // took its place.
  if (auto written = write_engine_state(game_folder, rebuilt, ops); !written) repair.failure = written.error();
  return repair;
}

records::Result<StateForChange, EngineError> read_state_for_change(
    const fs::path& game_folder, const core::platform::reborn::RebornPackages& reborn) {
  auto read = read_engine_state_file(game_folder);
  if (read) return StateForChange{read->value_or(empty_state()), std::nullopt};
  if (!read.error().damaged) return records::Err{read.error().error};
  // Nothing on disk changes yet; record_change fills in `aside` once the file has been moved.
  return StateForChange{rebuild_engine_state(game_folder, reborn),
                        StateRepair{state_file_path(game_folder), read.error().error, std::nullopt, std::nullopt}};
}

records::Result<std::optional<StateRepair>, EngineError> record_change(
    const fs::path& game_folder, StateForChange read, const std::function<records::Result<void, EngineError>()>& change,
    host::FileOps& ops) {
  // The step most open to failure, writing the text, comes before the damaged file or the game's
  // programs are touched. The engines folder must already exist.
  auto prepared = prepare_engine_state(game_folder, read.state, ops);
  if (!prepared) return records::Err{prepared.error()};
  if (read.repair) {
    auto aside = set_aside_engine_state(game_folder, ops);
    if (!aside) {
      discard_engine_state(*prepared, ops);
      return records::Err{aside.error()};
    }
    read.repair->aside = *aside;
  }
  if (auto changed = change(); !changed) {
    discard_engine_state(*prepared, ops);
    // The state file's name is free again, as the record has not been committed. The result of
    // this move is ignored because the change's own error is the one to give.
    if (read.repair) (void)host::move_without_replacing(*read.repair->aside, state_file_path(game_folder), ops);
    return records::Err{changed.error()};
  }
  if (auto committed = commit_engine_state(*prepared, game_folder, ops); !committed)
    return records::Err{committed.error()};
  return std::move(read.repair);
}

}  // namespace platform::engine
