// A downloaded release archive of the open-source engine turned into files
// in a game folder: the archive's entries checked and listed (planning), its
// files unpacked into a staging folder beside the game folder, and moved
// into the game folder as one package transaction. The downloaded archive is
// read from its staging file through small buffers, never whole into
// memory.
//
// The archive comes from outside: planning refuses entries that would land
// outside the folder, links, names that differ only in letter case, methods
// other than stored and deflated, encrypted entries, more than 10,000 files
// and more than 2 GiB declared in all; extraction stops an entry that
// inflates past its declared size. An entry made on a Unix system keeps its
// permission bits (mode & 0777, never set-id or sticky), so the native
// program stays executable; others get 0644.
//
// Destinations are found without regard to letter case, the way the game's
// own system finds them: "main/x" lands in an existing "Main/".
//
// The staging folder is locked while the install runs (`host/temporary.hpp`);
// each install first removes the staging folders that killed installs left
// beside the game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/platform/openmohaa/release.hpp"
#include "core/platform/package/package.hpp"
#include "records/engine_status.hpp"
#include "records/result.hpp"

namespace core::platform::openmohaa {

inline constexpr std::size_t max_archive_files = 10'000;
inline constexpr std::uint64_t max_archive_unpacked_bytes = 2ull * 1024 * 1024 * 1024;
inline constexpr std::string_view staging_prefix = ".quillmar-openmohaa-";

// Whether `name` is a staging folder's: the prefix and six random letters
// or digits.
bool is_staging_folder_name(std::string_view name);
// Removes from `parent` (the game folder's) the staging folders that no
// live install holds: what killed installs left. Gives how many went.
std::size_t sweep_staging_folders(const std::filesystem::path& parent);

// One file of the archive: its safe relative path and the permission bits
// it is written with.
struct PlannedFile {
  std::string path;
  unsigned mode = 0644;

  bool operator==(const PlannedFile&) const = default;
};

// Every file entry, in archive order; folder entries skipped. The archive is
// in memory or in a file.
records::Result<std::vector<PlannedFile>, OpenMohaaError> plan_release_archive(std::span<const std::uint8_t> bytes);
records::Result<std::vector<PlannedFile>, OpenMohaaError> plan_release_archive(const std::filesystem::path& file);

// Writes every file entry below `staging`.
records::Result<void, OpenMohaaError> extract_release_archive(std::span<const std::uint8_t> bytes,
                                                              const std::filesystem::path& staging);
records::Result<void, OpenMohaaError> extract_release_archive(const std::filesystem::path& file,
                                                              const std::filesystem::path& staging);

// `root` joined with `relative` ("/"-separated, "." components skipped),
// each component taking the spelling of an existing entry that matches it
// without regard to letter case.
std::filesystem::path resolve_ignoring_case(const std::filesystem::path& root, std::string_view relative);

// How many planned files already exist in the game folder.
std::uint64_t count_replaced(const std::filesystem::path& game_folder, std::span<const PlannedFile> plan);

// Moves the staged files into the game folder as one transaction.
records::Result<records::EngineInstallOutcome, OpenMohaaError> install_staged_release(
    const std::filesystem::path& staging, const std::filesystem::path& game_folder, std::span<const PlannedFile> plan,
    std::uint64_t replaced, const package::BackupKept& backup_kept = {},
    package::FileOps& ops = package::system_package_ops());

// What the running-program check said just before the install.
enum class ClientActivity : std::uint8_t { ConfirmedStopped, Running, Unknown };

// A downloaded archive in its file, with the size and SHA-256 (64 lower-case
// hex digits) taken while it streamed in.
struct ArchiveFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string sha256;
};

// The whole install of a downloaded archive: verify, plan, count, defer when
// a possibly running client would lose files, stage beside the game folder,
// install, and remove the staging folder in every case.
records::Result<records::EngineInstallOutcome, OpenMohaaError> install_release(
    const SelectedRelease& release, const ArchiveFile& archive, const std::filesystem::path& game_folder,
    ClientActivity activity, const package::BackupKept& backup_kept = {},
    package::FileOps& ops = package::system_package_ops());

// The raw SHA-256 of bytes.
Sha256Digest sha256_bytes(std::span<const std::uint8_t> bytes);

}  // namespace core::platform::openmohaa
