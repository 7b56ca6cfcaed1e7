// Start at sign-in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/org.quillmar.launcher.desktop, that starts the
// program with "--background" when the player signs in. "Enabled" means a
// regular file (or a link to one) is there; its contents are not compared, so an entry that names an
// older location of the program still reads as enabled, and enabling again
// rewrites it. The program keeps no copy of this state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The program an Exec value starts (its first argument, read by the Desktop
// Entry rules), or none when the value names none.
std::optional<std::string> exec_program(std::string_view value);

// An entry's text made to start `program`: none when its Exec already names
// `program`; otherwise the text with the Exec line of its "[Desktop Entry]"
// group rewritten (or added below the group's header) and every other line
// as it was (a desktop's own switches among them); a whole new entry when
// the text has no such group.
records::Result<std::optional<std::string>, std::string> entry_for_program(std::string_view text,
                                                                           std::string_view program);

enum class EntryRefresh : std::uint8_t {
  NoEntry,    // nothing there, or nothing a desktop starts
  Current,    // the entry starts `program` already
  Rewritten,  // it started another program and now starts `program`
};

// At every start: an entry there that starts another program (a build in a
// clone, after an install) is rewritten to start `program`, through a link
// to the file it links to. The entry's file is read whole up to a cap.
records::Result<EntryRefresh, std::string> refresh_entry(const std::filesystem::path& entry, std::string_view program);

// The same for the running program's entry, with what it did in the log.
void refresh_entry_at_start(const shell::App& app);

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
