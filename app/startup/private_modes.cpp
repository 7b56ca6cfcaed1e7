/*
 * Narrows folders first and then the known private files inside three of them, adding both to one
 * count. A failure is logged with its path and the work goes on, so one stubborn entry does not
 * keep the rest open.
 */
#include "app/startup/private_modes.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/admin/list.hpp"
#include "app/installed/record.hpp"
#include "app/logs/event.hpp"
#include "app/logs/setup.hpp"
#include "app/servers/remembered.hpp"
#include "app/telemetry/service.hpp"
#include "host/display_path.hpp"
#include "host/private_modes.hpp"

namespace app::startup {
namespace {

namespace fs = std::filesystem;

constexpr const char* target = "quillmar_app::startup";
constexpr std::string_view set_aside_mark = ".bad";

void tell_failure(const fs::path& path, const std::error_code& error) {
  logs::warn(target, "could not narrow the mode of a private folder or file",
             {{"path", host::display_path(path)}, {"error", error.message()}});
}

}  // namespace

bool is_private_file_name(std::string_view name) {
  // An empty folder is enough here, since only the file names of the two log paths are used.
  static const logs::LogFiles log = logs::log_files_in({});
  // Keep the array's size equal to its entries: a spare slot would be an empty string, which every
  // name starts with, so any name beginning with ".bad" would match.
  static const std::array<std::string, 8> names{
      std::string(admin::list_file_name),       std::string(servers::remembered_file_name),
      std::string(installed::record_file_name), std::string(telemetry::choice_file),
      std::string(telemetry::crash_file),       std::string(telemetry::version_file),
      log.current.filename().string(),          log.previous.filename().string()};
  for (const std::string_view own : names) {
    if (name == own) return true;
    // For an own name "a.json", "a.json.bad1" matches, while "a.json.tmp" does not.
    if (name.starts_with(own) && name.substr(own.size()).starts_with(set_aside_mark)) return true;
  }
  return false;
}

std::size_t narrow_private_modes(const shell::Folders& folders, std::string_view identifier) {
  std::vector<fs::path> own;
  // Folders the shell could not name are empty strings and are left out.
  for (const std::string* folder : {&folders.data, &folders.config, &folders.local_data, &folders.cache, &folders.logs})
    if (!folder->empty()) own.emplace_back(*folder);
  if (!folders.cache.empty()) own.push_back(fs::path(folders.cache) / "webview");
  // The logs lie in a folder of the program's own name ($XDG_STATE_HOME/<id>/logs).
  if (const fs::path above = fs::path(folders.logs).parent_path();
      !folders.logs.empty() && above.filename() == identifier)
    own.push_back(above);

  std::size_t changed = 0;
  for (const auto& folder : own) {
    // There are three outcomes: an error is logged, true counts as a change, and false means
    // nothing was changed.
    auto narrowed = host::narrow_folder(folder);
    if (!narrowed) {
      tell_failure(folder, narrowed.error());
    } else if (*narrowed) {
      ++changed;
    }
  }
  // The local data and cache folders are narrowed as folders only; their files are not gone
  // through.
  for (const std::string* folder : {&folders.data, &folders.config, &folders.logs}) {
    if (folder->empty()) continue;
    auto narrowed = host::narrow_files(*folder, &is_private_file_name);
    changed += narrowed.changed;
    for (const auto& [path, error] : narrowed.failed) tell_failure(path, error);
  }
  if (changed > 0)
    logs::info(target, "made what an older build left open the player's alone", {{"count", std::to_string(changed)}});
  return changed;
}

}  // namespace app::startup
