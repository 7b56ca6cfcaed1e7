/*
 * Derives the command list, the allow and deny permissions and the permission sets from one
 * constant table, so they cannot drift apart. A command added to a set there appears in commands()
 * and gets its two permissions in application_manifest(). The lookups are binary searches and
 * depend on the order in which the manifest is built.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <initializer_list>

namespace config::permissions {

namespace {

// The prefix is copied unchanged and underscores in the command become hyphens: "allow-" with
// "check_server" gives "allow-check-server".
std::string hyphenated(std::string_view prefix, std::string_view command) {
  std::string out(prefix);
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

// Holds views of string literals and a list whose backing array lives as long as the table,
// because the table has static storage.
struct SetDefinition {
  std::string_view identifier;
  std::initializer_list<std::string_view> commands;
};

// The sets in identifier order; members in the order the set lists them.
const SetDefinition set_definitions[] = {
    {"admin", {"admin_servers", "add_admin_server", "remove_admin_server", "admin_status", "admin_action"}},
    {"alert-popup", {"alert_popup_ready", "fit_alert_popup", "alert_popup_action"}},
    {"alerts",
     {"read_watched_server", "game_client_running", "send_player_notification", "send_quillmar_notice",
      "open_notification_settings", "popup_supported", "show_alert_popup"}},
    {"catalogue",
     {"browse_catalogue", "catalogue_image", "install_catalogue_item", "cancel_catalogue_install",
      "catalogue_played_now", "installed_content", "remove_installed_item"}},
    {"engines",
     {"engine_overview", "select_engine", "install_reborn", "cancel_reborn_install", "openmohaa_status",
      "install_openmohaa", "cancel_openmohaa_install", "check_windows_runner"}},
    {"installation",
     {"detect_install", "identify_install", "pick_install_folder", "installation_storage", "pick_copy_destination",
      "copy_game_installation", "cancel_game_installation_copy"}},
    {"join", {"preview_join", "install_server_files", "install_and_launch"}},
    {"self-update", {"check_quillmar_update", "install_quillmar_update", "cancel_quillmar_update"}},
    {"servers", {"browse_servers", "cancel_browse", "check_server"}},
    {"shell",
     {"start_at_login", "set_start_at_login", "set_close_to_tray", "set_discord_presence", "discord_running",
      "set_tray_tooltip", "quit_quillmar", "app_log_files", "build_features", "log_page_error"}},
    {"telemetry", {"telemetry_status", "set_telemetry_shared", "track_event"}},
};

// Needs a vector sorted by identifier in byte order. lower_bound gives the first element not below
// the identifier, which may be a different one, hence the equality test. The pointer refers into
// the vector and is lost when the vector reallocates.
template <class T>
const T* find_by_identifier(const std::vector<T>& sorted, std::string_view identifier) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), identifier,
                             [](const T& e, std::string_view id) { return e.identifier < id; });
  return it != sorted.end() && it->identifier == identifier ? &*it : nullptr;
}

}  // namespace

std::vector<std::string_view> commands() {
  std::vector<std::string_view> out;
  for (const SetDefinition& def : set_definitions) out.insert(out.end(), def.commands.begin(), def.commands.end());
  // The table groups commands by set, so the joined list needs sorting. Duplicates are kept: a
  // command listed in two sets would appear twice and get two pairs of permissions.
  std::sort(out.begin(), out.end());
  return out;
}

std::string allow_identifier(std::string_view command) { return hyphenated("allow-", command); }
std::string deny_identifier(std::string_view command) { return hyphenated("deny-", command); }

const Permission* PermissionManifest::find_permission(std::string_view identifier) const {
  return find_by_identifier(permissions, identifier);
}

const PermissionSet* PermissionManifest::find_set(std::string_view identifier) const {
  return find_by_identifier(sets, identifier);
}

PermissionManifest application_manifest() {
  // The qualified name is needed because the new variable already hides the function commands() in
  // its own initialiser.
  const std::vector<std::string_view> commands = permissions::commands();
  PermissionManifest manifest;
  manifest.permissions.reserve(2 * commands.size());
  for (std::string_view c : commands) {
    manifest.permissions.push_back({allow_identifier(c), std::nullopt, {std::string(c)}, {}});
  }
  for (std::string_view c : commands) {
    manifest.permissions.push_back({deny_identifier(c), std::nullopt, {}, {std::string(c)}});
  }
  // Byte order ("-" before letters); allow and deny never interleave.
  std::sort(manifest.permissions.begin(), manifest.permissions.end(),
            [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
  // The sets are not sorted here; they keep the table's order, and find_set searches by halves. A
  // new set must therefore stand at its place in identifier order in the table, or lookups can
  // miss it.
  for (const SetDefinition& def : set_definitions) {
    PermissionSet set{std::string(def.identifier), "", {}};
    for (std::string_view c : def.commands) set.permissions.push_back(allow_identifier(c));
    manifest.sets.push_back(std::move(set));
  }
  return manifest;
}

}  // namespace config::permissions
