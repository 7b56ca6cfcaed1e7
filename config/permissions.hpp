// The program's permission manifest: the eleven permission sets that gather
// the interface commands (permissions.cpp lists each command once, in its
// set), and an "allow-" and a "deny-" permission for each command. The window access list is resolved from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config::permissions {

// The interface commands, as the dispatcher knows them, in identifier order:
// every command of the sets below.
std::vector<std::string_view> commands();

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

// The program's manifest: two permissions per command and 11 sets.
PermissionManifest application_manifest();

}  // namespace config::permissions
