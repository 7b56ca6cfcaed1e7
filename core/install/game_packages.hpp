// Whether an identified folder holds the game's own files: each data folder
// of the game carries its packages ("pak0.pk3", "pak1.pk3", …), and a folder
// named "main" without them is the game's in name only.
#pragma once

#include <string>
#include <vector>

#include "records/installation.hpp"

namespace core::install {

// The most entries of one data folder looked at.
inline constexpr std::size_t package_scan_limit = 100'000;

// The data folders of the installation's products ("main", "mainta",
// "maintt", as spelled on disk) in which no regular file named "pak*.pk3"
// (in any letter case) lies; empty when every one has its packages. A folder
// that cannot be read counts as holding none. Blocking.
std::vector<std::string> data_folders_without_packages(const records::Installation& installation);

}  // namespace core::install
