/*
 * Looks for the program's desktop entry as a regular file, first under the data home and then in
 * the folders of a colon-separated list, stopping at the first hit.
 */
#include "app/tray/applications_menu.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "shell/app.hpp"

namespace app::tray {
namespace {

bool holds_entry(const std::filesystem::path& folder, std::string_view identifier) {
  if (folder.empty() || !folder.is_absolute()) return false;
  std::error_code error;
  const auto entry = folder / "applications" / (std::string(identifier) + ".desktop");
  // With the error_code form, a folder that cannot be read answers false instead of throwing.
  return std::filesystem::is_regular_file(entry, error);
}

}  // namespace

bool applications_menu_has(std::string_view identifier, const std::filesystem::path& data_home,
                           const std::optional<std::string>& data_dirs) {
  if (holds_entry(data_home, identifier)) return true;
  const std::string dirs = data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share/:/usr/share/";
  std::size_t looked = 0;
  std::size_t begin = 0;
  // For "/a::/b" the turns give "/a", an empty part that is skipped uncounted, then "/b"; `begin`
  // becomes 7, past the size of 6, and the loop ends. Relative folders do count toward the cap.
  while (begin <= dirs.size() && looked < data_folders_cap) {
    const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
    if (end > begin) {
      ++looked;
      if (holds_entry(std::filesystem::path(dirs.substr(begin, end - begin)), identifier)) return true;
    }
    begin = end + 1;
  }
  return false;
}

bool applications_menu_has(const shell::App& app) {
  const std::filesystem::path data = app.folders().data;
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  return applications_menu_has(app.identity().identifier, data.has_parent_path() ? data.parent_path() : data,
                               dirs ? std::optional<std::string>(dirs) : std::nullopt);
}

}  // namespace app::tray
