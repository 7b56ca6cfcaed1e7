// Start at sign-in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/org.quillmar.launcher.desktop, that starts the
// program with "--background" when the player signs in. "Enabled" means a
// regular file (or a link to one) is there; its contents are not compared, so an entry that names an
// older location of the program still reads as enabled, and enabling again
// rewrites it. The program keeps no copy of this state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/profile.hpp"
#include "records/result.hpp"

namespace shell {
class App;
}

namespace app::autostart {

// The entry's file: "autostart/<identifier>.desktop" in the folder that
// holds the per-user configuration folders.
records::Result<std::filesystem::path, std::string> entry_location(const shell::App& app);

// The Exec value that runs `program` with "--background": the path quoted
// and escaped by the Desktop Entry rules ('"', '`', '$' and '\' escaped
// inside the quotes, '%' doubled, then the value's own escaping of '\').
// Refuses a path that is not valid UTF-8 or holds a control character (a
// line break among them), which an entry cannot carry unchanged.
records::Result<std::string, std::string> exec_value(std::string_view program);

// The whole entry file for `program`.
records::Result<std::string, std::string> entry_text(std::string_view program);

// Writes the entry (replacing any) for `program`, atomically.
records::Result<void, std::string> add_run_entry(const std::filesystem::path& entry, std::string_view program,
                                                 const host::HostProfile& profile);

// The commands: whether the entry is there as a regular file; create or
// remove it.
records::Result<bool, std::string> start_at_login(const std::filesystem::path& entry);
records::Result<void, std::string> set_start_at_login(const std::filesystem::path& entry, bool enabled,
                                                      std::string_view program, const host::HostProfile& profile);

// The commands as the dispatcher runs them: the entry beside the program's
// configuration folder, for the running program file.
records::Result<bool, std::string> start_at_login(const shell::App& app);
records::Result<void, std::string> set_start_at_login(const shell::App& app, bool enabled,
                                                      const host::HostProfile& profile);

// "<System> refused the sign-in entry", "<System> refused to remove the
// sign-in entry", worded for the host.
std::string refused_entry_text(const host::HostProfile& profile);
std::string refused_removal_text(const host::HostProfile& profile);

}  // namespace app::autostart
