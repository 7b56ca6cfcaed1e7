#include "app/autostart/autostart.hpp"

#include <cerrno>
#include <system_error>

#include "host/atomic_file.hpp"
#include "host/display_path.hpp"
#include "shell/app.hpp"

namespace app::autostart {
namespace {

constexpr std::string_view background_flag = "--background";

bool has_control_character(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

std::string os_error_text(const std::error_code& error) { return error.message(); }

}  // namespace

records::Result<std::filesystem::path, std::string> entry_location(const shell::App& app) {
  const std::filesystem::path config = app.folders().config;
  if (config.empty() || !config.is_absolute() || !config.has_parent_path()) {
    return records::Err{std::string("Quillmar could not find your configuration folder.")};
  }
  return config.parent_path() / "autostart" / (app.identity().identifier + ".desktop");
}

records::Result<std::string, std::string> exec_value(std::string_view program) {
  if (program.empty() || host::replace_invalid_utf8(program) != program || has_control_character(program)) {
    return records::Err{
        std::string("Quillmar cannot start at sign-in from this folder, because the path of its program is not plain "
                    "text: move Quillmar to a folder whose name has no line breaks or unusual characters.")};
  }
  // The command line: the quoted path, then the flag.
  std::string command = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') command += '\\';
    command += c;
  }
  command += "\" ";
  command += background_flag;
  // Field codes: a literal percent sign is written twice.
  std::string value;
  for (char c : command) {
    if (c == '%') value += '%';
    if (c == '\\') value += '\\';  // the string value's own escape
    value += c;
  }
  return value;
}

records::Result<std::string, std::string> entry_text(std::string_view program) {
  auto exec = exec_value(program);
  if (!exec) return records::Err{exec.error()};
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=Quillmar\n";
  text += "Comment=Starts Quillmar out of sight to keep watching your servers\n";
  text += "Exec=" + *exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::string refused_entry_text(const host::HostProfile& profile) {
  return profile.system_subject + " refused the sign-in entry";
}

std::string refused_removal_text(const host::HostProfile& profile) {
  return profile.system_subject + " refused to remove the sign-in entry";
}

records::Result<void, std::string> add_run_entry(const std::filesystem::path& entry, std::string_view program,
                                                 const host::HostProfile& profile) {
  auto text = entry_text(program);
  if (!text) return records::Err{text.error()};
  std::error_code error;
  std::filesystem::create_directories(entry.parent_path(), error);
  if (error) return records::Err{refused_entry_text(profile)};
  if (!host::replace_file_atomically(entry, *text)) return records::Err{refused_entry_text(profile)};
  return {};
}

records::Result<bool, std::string> start_at_login(const std::filesystem::path& entry) {
  // Only a regular file (or a link to one) is an entry the desktop starts:
  // a pipe, a folder or a dangling link under that name is none.
  std::error_code error;
  const auto status = std::filesystem::status(entry, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    return records::Err{os_error_text(error)};
  return std::filesystem::is_regular_file(status);
}

records::Result<void, std::string> set_start_at_login(const std::filesystem::path& entry, bool enabled,
                                                      std::string_view program, const host::HostProfile& profile) {
  if (enabled) {
    if (program.empty()) return records::Err{std::string("Quillmar could not find its own program file.")};
    return add_run_entry(entry, program, profile);
  }
  auto exists = start_at_login(entry);
  if (!exists) return records::Err{exists.error()};
  if (!*exists) return {};
  std::error_code error;
  if (!std::filesystem::remove(entry, error) && error) return records::Err{refused_removal_text(profile)};
  return {};
}

records::Result<bool, std::string> start_at_login(const shell::App& app) {
  auto entry = entry_location(app);
  if (!entry) return records::Err{entry.error()};
  return start_at_login(*entry);
}

records::Result<void, std::string> set_start_at_login(const shell::App& app, bool enabled,
                                                      const host::HostProfile& profile) {
  auto entry = entry_location(app);
  if (!entry) return records::Err{entry.error()};
  return set_start_at_login(*entry, enabled, app.identity().executable, profile);
}

}  // namespace app::autostart
