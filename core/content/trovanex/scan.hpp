// Whether the game already holds a Trovanex list's package: a file of the
// package's name (letter case aside) in one of the content folders, the
// folder that stands last in the list searched first, hashed with MD5 in
// 8 KiB chunks and compared with the published digest.
#pragma once

#include <filesystem>
#include <vector>

#include "core/content/trovanex/trovanex.hpp"

namespace core::content::trovanex {

struct LocalPackage {
  enum class State : std::uint8_t { Missing, Matching, Differing };
  State state = State::Missing;
  std::filesystem::path path;  // Matching, Differing: the folder joined with the name as listed
};

// The MD5 digest of a regular file, read in 8 KiB chunks.
records::Result<Md5, std::error_code> file_md5(const std::filesystem::path& path);

// Blocking: run it on the blocking pool.
records::Result<LocalPackage, TrovanexError> scan_local_packages(const std::vector<std::filesystem::path>& folders,
                                                                 const TrovanexEntry& entry);

}  // namespace core::content::trovanex
