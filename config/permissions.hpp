// The program's permission manifest: an "allow-" and a "deny-" permission for
// each interface command, and the eleven permission sets that gather the allow
// permissions. The window access list is resolved from it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config::permissions {

// The interface commands, as the dispatcher knows them, in identifier order.
inline constexpr std::array<std::string_view, 57> commands = {
    "add_admin_server",        "admin_action",
    "admin_servers",           "admin_status",
    "alert_popup_action",      "alert_popup_ready",
    "app_log_files",           "browse_catalogue",
    "browse_servers",          "build_features",
    "cancel_browse",
    "cancel_catalogue_install", "cancel_game_installation_copy",
    "cancel_openmohaa_install", "cancel_quillmar_update",
    "cancel_reborn_install",   "catalogue_image",
    "catalogue_played_now",    "check_quillmar_update",
    "check_server",            "check_windows_runner",
    "copy_game_installation",
    "detect_install",          "discord_running",
    "engine_overview",         "fit_alert_popup",
    "game_client_running",     "identify_install",
    "install_and_launch",      "install_catalogue_item",
    "install_openmohaa",       "install_quillmar_update",
    "install_reborn",          "install_server_files",
    "installation_storage",    "installed_content",
    "open_notification_settings", "openmohaa_status",
    "pick_copy_destination",   "pick_install_folder",
    "popup_supported",         "preview_join",
    "read_watched_server",     "remove_admin_server",
    "remove_installed_item",   "select_engine",
    "send_player_notification", "send_quillmar_notice",
    "set_close_to_tray",       "set_discord_presence",
    "set_start_at_login",      "set_telemetry_shared",
    "set_tray_tooltip",        "show_alert_popup",
    "start_at_login",          "telemetry_status",
    "track_event",
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;  // none for every permission here
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct PermissionSet {
  std::string identifier;
  std::string description;               // present and empty
  std::vector<std::string> permissions;  // bare allow identifiers, in set order
};

struct PermissionManifest {
  std::optional<std::string> default_set;  // none: the program has no default
  std::vector<Permission> permissions;     // in identifier order
  std::vector<PermissionSet> sets;         // in identifier order

  const Permission* find_permission(std::string_view identifier) const;
  const PermissionSet* find_set(std::string_view identifier) const;
};

// "allow-" / "deny-" followed by the command with every "_" made "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// The set the alert pop-up window is granted; the main window gets the rest.
inline constexpr std::string_view alert_popup_set = "alert-popup";

// The program's manifest: 112 permissions and 11 sets.
PermissionManifest application_manifest();

}  // namespace config::permissions
