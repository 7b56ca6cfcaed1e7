// The retail game programs the launcher knows, and the digests that tell
// them apart.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/install/install_error.hpp"
#include "host/shared_enums.hpp"
#include "records/result.hpp"

namespace core::install {

// The game whose data a folder holds; same names and order as the games.
using Product = host::TargetGame;

// "main", "mainta", "maintt".
std::string_view data_folder_name(Product product);

struct KnownBuild {
  std::string_view sha256;  // 64 lower-case hexadecimal digits
  std::string_view title;
};

// In lookup order.
inline constexpr std::array<KnownBuild, 3> known_builds{{
    {"ed028e97cb56ea3a89a821635b07e0ed87bcbab751b6e13e88edc9c02dfc88cc",
     "Medal of Honor: Allied Assault 1.11 (retail disc, French)"},
    {"74de88a1721277d509172966600fd00c34a71d4003ea008af48e230468154ac6",
     "Medal of Honor: Allied Assault Spearhead 2.15 (retail disc, French)"},
    {"7a6ee79a01b82dce2fce36e8eb474cc32718bccb58b039847798c222e0113ccf",
     "Medal of Honor: Allied Assault Breakthrough 2.40 (retail disc, French)"},
}};

// The title of the known build with exactly this digest (64 characters,
// compared byte for byte), or none.
std::optional<std::string_view> known_build_title(std::string_view digest);

// The product when the game folder holds its data folder (found without
// regard to letter case, links followed; any failure counts as absent).
std::optional<Product> data_folder_present(const std::filesystem::path& game_folder, Product product);

// The SHA-256 of a program's whole contents as 64 lower-case hexadecimal
// digits, read through one 8 KiB buffer. Only regular files are read: a FIFO
// or device named like a program gives `Inspect` at once instead of blocking.
// Every failure is `Inspect` with this path; no partial digest is returned.
records::Result<std::string, InstallError> hash_file(const std::filesystem::path& path);

}  // namespace core::install
