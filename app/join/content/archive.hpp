// The package gate and the two installs, as the join and catalogue
// installers call them.
#pragma once

#include "core/install/archive_gate.hpp"

namespace app::join::content {

using core::install::ArchiveError;
using core::install::ArchiveMap;
using core::install::StagedArchive;
using core::install::VerifiedArchive;

inline records::Result<std::vector<ArchiveMap>, ArchiveError> verify_archive(const StagedArchive& staged) {
  return core::install::verify_archive(staged);
}

// Never replaces an existing package.
inline records::Result<std::filesystem::path, ArchiveError> install_archive(
    const StagedArchive& staged, const std::filesystem::path& target, host::FileOps& ops = host::system_file_ops()) {
  return core::install::install_archive(staged, target, ops);
}

// Replaces a package of the same name.
inline records::Result<std::filesystem::path, ArchiveError> install_server_archive(
    const StagedArchive& staged, const std::filesystem::path& target, host::FileOps& ops = host::system_file_ops()) {
  return core::install::install_server_archive(staged, target, ops);
}

// A package verified before (its map list needed first) is read again only
// when it changed since.
inline records::Result<VerifiedArchive, ArchiveError> verify_staged(const StagedArchive& staged) {
  return core::install::verify_staged(staged);
}
inline records::Result<std::filesystem::path, ArchiveError> install_archive(
    const VerifiedArchive& verified, const std::filesystem::path& target,
    host::FileOps& ops = host::system_file_ops()) {
  return core::install::install_archive(verified, target, ops);
}
inline records::Result<std::filesystem::path, ArchiveError> install_server_archive(
    const VerifiedArchive& verified, const std::filesystem::path& target,
    host::FileOps& ops = host::system_file_ops()) {
  return core::install::install_server_archive(verified, target, ops);
}

}  // namespace app::join::content
