// The gate every content package passes: the archive is read whole (each
// entry to its end, its CRC-32 and length checked), its entry paths judged,
// executables refused, each map's BSP header judged; then it is copied,
// never unpacked, into the target folder through a temporary file that is
// flushed and moved into place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/install/archive_error.hpp"
#include "core/install/package_rules.hpp"
#include "host/atomic_file.hpp"
#include "records/result.hpp"

namespace core::install {

// At most this many entries in one package.
inline constexpr std::uint64_t max_package_entries = 1'000'000;

// A downloaded package and the name it is to be installed under.
struct StagedArchive {
  std::filesystem::path path;
  std::string file_name;
};

// Which file was read: a package that changed after its verification is
// verified again before it is copied.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct VerifiedArchive {
  StagedArchive staged;
  std::vector<ArchiveMap> maps;
  FileIdentity identity;
};

// The maps of a package, in archive order, or why it may not be installed.
records::Result<std::vector<ArchiveMap>, ArchiveError> verify_archive(const StagedArchive& staged);
records::Result<VerifiedArchive, ArchiveError> verify_staged(const StagedArchive& staged);

// Installs a verified copy; refuses a package that exists (any letter case).
records::Result<std::filesystem::path, ArchiveError> install_archive(const StagedArchive& staged,
                                                                     const std::filesystem::path& target,
                                                                     host::FileOps& ops = host::system_file_ops());

// Installs a verified copy over a package of the same name (any letter case).
records::Result<std::filesystem::path, ArchiveError> install_server_archive(
    const StagedArchive& staged, const std::filesystem::path& target, host::FileOps& ops = host::system_file_ops());

// The same, for a package verified before (by a caller that needed its map
// list): read once more only when the file is no longer the one verified.
records::Result<std::filesystem::path, ArchiveError> install_archive(const VerifiedArchive& verified,
                                                                     const std::filesystem::path& target,
                                                                     host::FileOps& ops = host::system_file_ops());
records::Result<std::filesystem::path, ArchiveError> install_server_archive(
    const VerifiedArchive& verified, const std::filesystem::path& target, host::FileOps& ops = host::system_file_ops());

}  // namespace core::install
