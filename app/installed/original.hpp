// The game's own file that a server's package displaced. When a server's
// list names a package the game already has under that name, the game's
// file is moved aside beside it as "<name>.replaced-<unix seconds>" and the
// record's item names it; removing the package puts it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "records/installed_content.hpp"

namespace app::installed {

inline constexpr std::string_view replaced_infix = ".replaced-";

// The name a displaced file is moved to.
std::filesystem::path aside_path(const std::filesystem::path& original, std::int64_t unix_seconds);

// The name the displaced file had, when `aside` has the form made above;
// none otherwise.
std::optional<std::filesystem::path> original_path(const std::filesystem::path& aside);

// The item's displaced original when it is one the program moved aside for
// this very file and it is still there: in the same folder as the item's
// file, named after it (ASCII case aside) plus ".replaced-" and digits, and
// not a folder. None otherwise.
std::optional<std::filesystem::path> original_to_restore(const records::InstalledItem& item);

}  // namespace app::installed
