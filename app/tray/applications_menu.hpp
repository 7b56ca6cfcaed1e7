// Whether the desktop's applications menu holds the program: its desktop
// entry, "applications/<identifier>.desktop", under the data home or one of
// the data folders ($XDG_DATA_DIRS, /usr/local/share and /usr/share when
// unset), as the desktop entry rules place it. A `make run` build that was
// never installed has none, and a second start from the menu is then no way
// back to a hidden window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace app::tray {

// At most this many data folders are looked at.
inline constexpr std::size_t data_folders_cap = 64;

// `data_home` is $XDG_DATA_HOME (or ~/.local/share); `data_dirs` the value
// of $XDG_DATA_DIRS, none when unset. Relative folders are ignored.
bool applications_menu_has(std::string_view identifier, const std::filesystem::path& data_home,
                           const std::optional<std::string>& data_dirs);

// For the running program: its data folder's parent and the process's
// $XDG_DATA_DIRS.
bool applications_menu_has(const shell::App& app);

}  // namespace app::tray
