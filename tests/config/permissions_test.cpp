/*
 * Checks the permission manifest, which is derived from one list of commands. Each command yields
 * an allow and a deny permission, and the sets group the allow ones by area. Order matters
 * throughout: the manifest is compared with the command list position by position, and the sets
 * are compared as lists.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using config::permissions::application_manifest;

// The longer name has three underscores, so replacing just the first one would be noticed.
TEST(Permissions, IdentifiersReplaceEveryUnderscore) {
  EXPECT_EQ(config::permissions::allow_identifier("cancel_game_installation_copy"),
            "allow-cancel-game-installation-copy");
  EXPECT_EQ(config::permissions::deny_identifier("cancel_game_installation_copy"),
            "deny-cancel-game-installation-copy");
  EXPECT_EQ(config::permissions::allow_identifier("send_player_notification"), "allow-send-player-notification");
  EXPECT_EQ(config::permissions::deny_identifier("track_event"), "deny-track-event");
}

TEST(Permissions, ManifestHoldsTwoPermissionsPerCommandInByteOrder) {
  const auto m = application_manifest();
  EXPECT_FALSE(m.default_set);
  // An allow for each command, then a deny for each.
  std::vector<std::string> expected;
  for (auto command : config::permissions::commands())
    expected.push_back(config::permissions::allow_identifier(command));
  for (auto command : config::permissions::commands())
    expected.push_back(config::permissions::deny_identifier(command));
  std::vector<std::string> identifiers;
  for (const auto& p : m.permissions) identifiers.push_back(p.identifier);
  // An assertion, because the loop below indexes the permissions by position and needs two for
  // each command.
  ASSERT_EQ(identifiers, expected);
  // Holds across the two halves as well, since "allow-" sorts before "deny-".
  EXPECT_TRUE(std::is_sorted(m.permissions.begin(), m.permissions.end(),
                             [](const auto& a, const auto& b) { return a.identifier < b.identifier; }));
  // The command list is in the same order as the allow identifiers.
  for (std::size_t i = 0; i < config::permissions::commands().size(); ++i) {
    const auto& allow = m.permissions[i];
    // The deny half starts right after the last allow. With n commands, command i has its allow at
    // i and its deny at n + i.
    const auto& deny = m.permissions[config::permissions::commands().size() + i];
    const std::string command(config::permissions::commands()[i]);
    EXPECT_EQ(allow.identifier, config::permissions::allow_identifier(command));
    // The identifier uses hyphens, but the command inside keeps its underscores, as that is the
    // name being allowed.
    EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{command});
    EXPECT_TRUE(allow.denied_commands.empty());
    EXPECT_FALSE(allow.description);
    EXPECT_EQ(deny.identifier, config::permissions::deny_identifier(command));
    EXPECT_EQ(deny.denied_commands, std::vector<std::string>{command});
    EXPECT_TRUE(deny.allowed_commands.empty());
  }
  // "-" sorts before letters.
  const auto pos = [&](std::string_view id) {
    return std::find_if(m.permissions.begin(), m.permissions.end(), [&](const auto& p) { return p.identifier == id; }) -
           m.permissions.begin();
  };
  // The two agree up to "allow-install"; then "-" meets "a" and comes first. A list sorted by
  // whole words could put them the other way round.
  EXPECT_LT(pos("allow-install-server-files"), pos("allow-installation-storage"));
  EXPECT_LT(pos("allow-open-notification-settings"), pos("allow-openmohaa-status"));
  EXPECT_LT(pos("allow-add-admin-server"), pos("allow-admin-servers"));
}

TEST(Permissions, ElevenSetsPartitionTheAllowPermissions) {
  const auto m = application_manifest();
  std::vector<std::string> ids;
  // A multiset keeps duplicates. A permission placed in two sets would be counted twice and no
  // longer match the list of allows, while one left out would be missing.
  std::multiset<std::string> members;
  for (const auto& s : m.sets) {
    ids.push_back(s.identifier);
    EXPECT_EQ(s.description, "");
    members.insert(s.permissions.begin(), s.permissions.end());
    for (const auto& p : s.permissions) EXPECT_TRUE(p.starts_with("allow-")) << p;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"admin", "alert-popup", "alerts", "catalogue", "engines", "installation",
                                           "join", "self-update", "servers", "shell", "telemetry"}));
  std::multiset<std::string> allow;
  for (auto c : config::permissions::commands()) allow.insert(config::permissions::allow_identifier(c));
  EXPECT_EQ(members, allow);
  // Each command is in one set only.
  const auto commands = config::permissions::commands();
  // Looking at neighbours is enough because the command list is sorted, which puts equal names
  // side by side.
  EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end());

  // Permissions inside a set keep their own order and are not sorted: "allow-admin-servers" comes
  // before "allow-add-admin-server" here, the reverse of the manifest.
  EXPECT_EQ(m.find_set("admin")->permissions,
            (std::vector<std::string>{"allow-admin-servers", "allow-add-admin-server", "allow-remove-admin-server",
                                      "allow-admin-status", "allow-admin-action"}));
  EXPECT_EQ(m.find_set("alert-popup")->permissions,
            (std::vector<std::string>{"allow-alert-popup-ready", "allow-fit-alert-popup", "allow-alert-popup-action"}));
  const auto& shell = m.find_set("shell")->permissions;
  // These two are checked for presence only, so other commands can join the set without a change
  // here.
  EXPECT_NE(std::find(shell.begin(), shell.end(), "allow-set-discord-presence"), shell.end());
  EXPECT_NE(std::find(shell.begin(), shell.end(), "allow-discord-running"), shell.end());
}

TEST(Permissions, LookupsByIdentifier) {
  const auto m = application_manifest();
  ASSERT_TRUE(m.find_permission("deny-track-event"));
  EXPECT_EQ(m.find_permission("deny-track-event")->denied_commands, std::vector<std::string>{"track_event"});
  // Lookups need the exact identifier, and the form with an underscore is not converted.
  EXPECT_FALSE(m.find_permission("allow-track_event"));
  EXPECT_FALSE(m.find_permission("default"));
  // There is no default set, and permissions and sets are looked up separately: the identifier of
  // a permission finds no set.
  EXPECT_FALSE(m.find_set("default"));
  EXPECT_FALSE(m.find_set("allow-track-event"));
}

}  // namespace
