// Identification of a game folder from the file system alone: which games'
// data it carries, which games can be played from it, which known game
// programs lie in it and whether each is a known retail build. It writes
// nothing and keeps nothing between calls.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "core/install/install_error.hpp"
#include "records/installation.hpp"
#include "records/result.hpp"

namespace core::install {

using records::IdentificationMethod;
using records::IdentifiedBinary;
using records::Installation;

// The program names looked for directly in the game folder, in this order,
// in any letter case; a program found is reported under its name on disk.
inline constexpr std::array<std::string_view, 7> program_table{
    "mohaa.exe", "mohaas.exe", "mohaab.exe", "moh_spearhead.exe", "moh_breakthrough.exe", "openmohaa.exe", "openmohaa",
};

// The file that marks an unfinished copy of a game folder.
inline constexpr std::string_view copy_marker = ".quillmar-copy-incomplete";

// Identifies the folder at `path` (a relative path resolves against the
// working folder). Blocking: it hashes every program of the table it finds.
records::Result<Installation, InstallError> identify(const std::filesystem::path& path);

}  // namespace core::install
