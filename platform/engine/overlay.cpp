#include "platform/engine/overlay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "host/folder_names.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/leftovers.hpp"
#include "platform/engine/staging.hpp"
#include "platform/engine/state_file.hpp"
#include "platform/engine/state_recovery.hpp"

namespace platform::engine {

using RebornFile = core::platform::reborn::OverlayFile;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t copy_chunk = 65536;

std::error_code last_error() { return {errno, std::generic_category()}; }

// The file's own error when it is anything but a regular file.
std::error_code not_regular() { return std::make_error_code(std::errc::invalid_argument); }

// Copies the regular file `program` into the stash as `stashed`: written
// under a temporary name beside it and moved to its name, without
// replacing anything, only once complete. On failure nothing new stays in
// the stash.
records::Result<void, EngineError> stash_copy(const fs::path& program, const fs::path& stashed, host::FileOps& ops) {
  const int in = ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return records::Err{EngineError::filesystem(program, last_error())};
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const auto io = S_ISREG(st.st_mode) ? last_error() : not_regular();
    ::close(in);
    return records::Err{EngineError::filesystem(program, io)};
  }
  auto kept = host::open_kept_file(stashed.parent_path(), static_cast<unsigned>(st.st_mode & 0777), ops);
  if (!kept) {
    ::close(in);
    return records::Err{engine_error_for_change(stashed, kept.error().io)};
  }
  auto fail = [&](std::error_code io, bool open) -> records::Result<void, EngineError> {
    if (open) ops.close(kept->fd);
    ops.unlink(kept->path);
    return records::Err{engine_error_for_change(stashed, io)};
  };
  std::array<char, copy_chunk> buffer{};
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const auto io = last_error();
      ::close(in);
      return records::Err{EngineError::filesystem(program, io)};
    }
    if (got == 0) break;
    if (const auto io = host::write_all(ops, kept->fd, buffer.data(), static_cast<std::size_t>(got))) {
      ::close(in);
      return fail(io, true);
    }
  }
  ::close(in);
  if (ops.sync(kept->fd) != 0) return fail(last_error(), true);
  if (ops.close(kept->fd) != 0) return fail(last_error(), false);
  if (auto moved = host::move_without_replacing(kept->path, stashed, ops); !moved) return fail(moved.error().io, false);
  return {};
}

// Whether the folder's program is Reborn's already: its digest (none when
// it cannot be hashed) equals Reborn's for the name (none when unpinned).
bool holds_reborn(const fs::path& program, std::string_view name,
                  const core::platform::reborn::RebornPackages& reborn) {
  std::optional<std::string> digest;
  if (auto hashed = file_sha256(program)) digest = std::move(*hashed);
  const auto pinned = reborn.program_digest(name);
  if (!digest || !pinned) return !digest && !pinned;
  return *digest == *pinned;
}

// Saves the folder's originals of the package's programs; gives the new
// receipts, and tells each stash file it made to `made`.
records::Result<void, EngineError> stash_originals(const fs::path& game_folder, const fs::path& original_stash,
                                                   const std::vector<RebornFile>& files,
                                                   const core::platform::reborn::RebornPackages& reborn,
                                                   records::ReceiptMap& original, std::vector<fs::path>& made,
                                                   host::FileOps& ops) {
  // A copy a killed overlay left half-written stays under its temporary
  // name (never under a program's), and goes now.
  host::sweep_temporaries(original_stash, std::span(&host::temporary_file_pattern, 1));
  for (const auto& file : files) {
    const fs::path program = host::join_ignoring_case(game_folder, file.name);
    struct stat st {};
    if (::lstat(program.c_str(), &st) != 0) continue;  // not in the folder: nothing to save
    if (!S_ISREG(st.st_mode)) return records::Err{EngineError::filesystem(program, not_regular())};
    if (holds_reborn(program, file.name, reborn)) continue;
    if (host::find_entry_ignoring_case(original_stash, file.name)) continue;  // an earlier original stays
    const fs::path stashed = original_stash / file.name;
    if (auto copied = stash_copy(program, stashed, ops); !copied) return copied;
    made.push_back(stashed);
    auto digest = file_sha256(stashed);
    if (!digest) return records::Err{digest.error()};
    original[file.name] = records::FileReceipt{std::move(*digest)};
  }
  return {};
}

// Writes the package's files into the Reborn stash as one transaction; the
// staged temporary files are removed whatever happens.
records::Result<void, EngineError> fill_reborn_stash(const fs::path& engines, const fs::path& reborn_stash,
                                                     const std::vector<RebornFile>& files,
                                                     const core::platform::package::BackupKept& backup_kept) {
  std::vector<OverlayFile> staged_files;
  staged_files.reserve(files.size());
  for (const auto& file : files) staged_files.push_back({file.name, file.contents});
  auto staged = stage_overlay_files(staged_files, engines, reborn_stash);
  if (!staged) return records::Err{staged.error()};
  std::vector<CopyPair> pairs;
  pairs.reserve(staged->size());
  for (std::size_t i = 0; i < staged->size(); ++i)
    pairs.push_back({(*staged)[i].staged, host::join_ignoring_case(reborn_stash, files[i].name)});
  auto applied = apply_file_operations(pairs, backup_kept);
  for (const auto& pair : *staged) {
    std::error_code ignored;
    fs::remove(pair.staged, ignored);
  }
  return applied;
}

// What an overlay made, taken away again when it fails: the stash files it
// wrote where there were none, then the folders it created, innermost
// first, so that the game folder is as it was.
struct OverlayUndo {
  std::vector<fs::path> files;
  std::vector<fs::path> folders;

  void run() const {
    std::error_code ignored;
    for (const auto& file : files) fs::remove(file, ignored);
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) fs::remove(*folder, ignored);
  }
};

}  // namespace

std::vector<CopyPair> overlay_install_operations(const std::vector<RebornFile>& files, const fs::path& reborn_stash,
                                                 const fs::path& game_folder) {
  std::vector<CopyPair> pairs;
  pairs.reserve(files.size());
  for (const auto& file : files)
    pairs.push_back(
        {host::join_ignoring_case(reborn_stash, file.name), host::join_ignoring_case(game_folder, file.name)});
  return pairs;
}

records::Result<std::optional<StateRepair>, EngineError> apply_engine_overlay(
    const fs::path& game_folder, const core::platform::reborn::RebornPackage& package,
    const std::vector<RebornFile>& files, const RunningPrograms& running, const EngineCapabilities& capabilities,
    const core::platform::reborn::RebornPackages& reborn, const core::platform::package::BackupKept& backup_kept,
    host::FileOps& ops) {
  if (!capabilities.supports(EngineChoice::Reborn))
    return records::Err{EngineError::unsupported(EngineChoice::Reborn, capabilities.platform)};
  sweep_engine_leftovers(game_folder);
  switch (running.verdict) {
    case RunningPrograms::Verdict::Running: return records::Err{EngineError::games_running(running.names)};
    case RunningPrograms::Verdict::Failed: return records::Err{EngineError::running_check_failed()};
    case RunningPrograms::Verdict::Clear: break;
  }
  // The record is read before anything changes: a file that cannot be read
  // refuses here, a damaged one is rebuilt and set aside with the change.
  auto read = read_state_for_change(game_folder, reborn);
  if (!read) return records::Err{read.error()};

  const fs::path engines = engines_folder(game_folder);
  const fs::path original_stash = engines / std::string(original_stash_name);
  const fs::path reborn_stash = engines / std::string(reborn_stash_name);
  OverlayUndo undo;
  auto failed = [&undo](EngineError error) -> records::Result<std::optional<StateRepair>, EngineError> {
    undo.run();
    return records::Err{std::move(error)};
  };
  for (const auto& folder : {engines, original_stash, reborn_stash}) {
    std::error_code io;
    if (!fs::is_directory(folder, io)) undo.folders.push_back(folder);
  }
  for (const auto& folder : {original_stash, reborn_stash}) {
    std::error_code io;
    fs::create_directories(folder, io);
    if (io) return failed(engine_error_for_change(folder, io));
  }

  StateFile& state = read->state;
  if (auto stashed = stash_originals(game_folder, original_stash, files, reborn, state.original, undo.files, ops);
      !stashed)
    return failed(stashed.error());
  for (const auto& file : files) {
    const auto stashed = host::join_ignoring_case(reborn_stash, file.name);
    std::error_code io;
    if (!fs::exists(fs::symlink_status(stashed, io))) undo.files.push_back(stashed);
  }
  if (auto filled = fill_reborn_stash(engines, reborn_stash, files, backup_kept); !filled)
    return failed(filled.error());

  records::RebornReceipt receipt;
  receipt.version = std::string(package.version);
  receipt.source_commit = std::string(reborn.source_commit());
  receipt.filename = package.filename;
  receipt.archive_sha256 = package.sha256;
  for (const auto& file : files) receipt.files[file.name] = records::FileReceipt{file.sha256};
  state.reborn = std::move(receipt);
  state.selected = EngineChoice::Reborn;
  auto recorded = record_change(
      game_folder, std::move(*read),
      [&] { return apply_file_operations(overlay_install_operations(files, reborn_stash, game_folder), backup_kept); },
      ops);
  if (!recorded) return failed(recorded.error());
  return recorded;
}

}  // namespace platform::engine
