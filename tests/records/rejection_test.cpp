/*
 * Checks how failures are turned into JSON, wire names and sentences for the user. The factory
 * functions build a failure from a fixed sentence or from a caller's detail, and to_json turns
 * failures into values that the text helper writes compactly. Separate checks cover the
 * enumerations' wire names and the mapping from network errors to browse failures. Both the
 * sentences and the wire names are compared exactly, so changing either needs a matching change
 * here.
 */
#include "records/rejection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "records/json/json.hpp"

namespace records {
namespace {

std::string text(const json::Value& v) { return json::write_compact(v).value(); }

TEST(RejectionRecords, ListMembersByKey) {
  EXPECT_EQ(text(to_json(admin_failure::not_in_admin())),
            R"({"message":"This server is not in Admin.","reason":"unknown_server"})");
  // The kind comes first in the initialiser, yet detail comes first in the output: these values
  // list their keys alphabetically, not in declaration order.
  EXPECT_EQ(text(to_json(OpenMohaaFailure{EngineFailureKind::Cancelled, "stopped"})),
            R"({"detail":"stopped","kind":"cancelled"})");
  EXPECT_EQ(text(to_json(BrowseFailure{BrowseFailureKind::MasterUnreadable, "bad \"reply\"\n"})),
            R"({"detail":"bad \"reply\"\n","kind":"master_unreadable"})");
}

TEST(RejectionRecords, WireNamesFollowDeclarationOrder) {
  // A wire name is the enumerator's words in lower case joined by underscores, so NoAssetForHost
  // gives no_asset_for_host.
  EXPECT_EQ(wire_name(FailureReason::NeedsPassword), "needs_password");
  EXPECT_EQ(wire_name(FailureReason::UnknownServer), "unknown_server");
  EXPECT_EQ(wire_name(EngineFailureKind::NoAssetForHost), "no_asset_for_host");
  EXPECT_EQ(wire_name(EngineFailureKind::Internal), "internal");
  EXPECT_EQ(wire_name(BrowseFailureKind::NoNetwork), "no_network");
  EXPECT_EQ(wire_name(BrowseFailureKind::MapsUnreadable), "maps_unreadable");
}

TEST(RejectionRecords, AdminSentences) {
  struct Case {
    AdminFailure failure;
    FailureReason reason;
    const char* message;
  };
  // The reason is coarser than the message: no_reply, unreachable and unreadable_answer share
  // NoAnswer, and only the sentence tells them apart. A caller's detail goes after the colon and
  // the factory adds the full stop, so "it is empty" must be passed as a fragment without its own
  // punctuation.
  const Case cases[] = {
      {admin_failure::no_reply(), FailureReason::NoAnswer,
       "The server did not answer. It may be down, or busy loading a map."},
      {admin_failure::unreachable("connection refused"), FailureReason::NoAnswer,
       "Quillmar could not reach the server: connection refused."},
      {admin_failure::password_refused(), FailureReason::BadPassword, "The server did not accept this RCON password."},
      {admin_failure::not_enabled(), FailureReason::NotEnabled,
       "This server has no RCON password set, so it takes no remote commands."},
      {admin_failure::unreadable_answer("not console output"), FailureReason::NoAnswer,
       "The server's answer could not be read: not console output."},
      {admin_failure::not_in_admin(), FailureReason::UnknownServer, "This server is not in Admin."},
      {admin_failure::needs_password(), FailureReason::NeedsPassword,
       "Quillmar needs this server's RCON password again."},
      {admin_failure::invalid_value(ActionLabel::MapName, "it is empty"), FailureReason::Invalid,
       "The map name cannot be sent: it is empty."},
      {admin_failure::invalid_value(ActionLabel::SettingName, "it holds a space"), FailureReason::Invalid,
       "The setting name cannot be sent: it holds a space."},
      {admin_failure::invalid_game_type(), FailureReason::Invalid, "Choose a game type from 1 to 4."},
      {admin_failure::no_such_command(), FailureReason::Unavailable, "This server's program has no such command."},
      {admin_failure::empty_address(), FailureReason::UnknownServer, "Enter the server's address."},
      {admin_failure::no_server_at("example.invalid:12203"), FailureReason::UnknownServer,
       "Quillmar could not find a server at example.invalid:12203."},
      {admin_failure::unusable_password("it holds a quote"), FailureReason::BadPassword,
       "A server could not have this password: it holds a quote."},
      {admin_failure::list_not_saved("disk full"), FailureReason::UnknownServer,
       "Quillmar could not save its list of servers: disk full."},
  };
  for (const Case& c : cases) {
    // The message is printed on a mismatch to show which row failed, as reasons repeat across the
    // table.
    EXPECT_EQ(c.failure.reason, c.reason) << c.message;
    EXPECT_EQ(c.failure.message, c.message);
  }
  // MapName and SettingName are already covered by the invalid_value rows above. Labels are lower
  // case without an article because they are placed inside a sentence, as in "The map name cannot
  // be sent".
  EXPECT_EQ(label_text(ActionLabel::Message), "message");
  EXPECT_EQ(label_text(ActionLabel::Rotation), "rotation");
  EXPECT_EQ(label_text(ActionLabel::GameType), "game type");
  EXPECT_EQ(label_text(ActionLabel::Command), "command");
}

TEST(RejectionRecords, OpenMohaaFixedFailures) {
  // Both arguments end up in the sentence, the system name at its start and the path after
  // "protects". The doubled backslashes are C++ escapes; the path itself has single ones.
  OpenMohaaFailure refused = openmohaa_failure::protected_folder("Windows", "C:\\Games\\MOHAA\\mohaa.exe");
  EXPECT_EQ(refused.kind, EngineFailureKind::Filesystem);
  EXPECT_EQ(refused.detail,
            "Windows protects C:\\Games\\MOHAA\\mohaa.exe, so Quillmar cannot change files there. Make a "
            "writable copy of the game folder first.");
  EXPECT_EQ(openmohaa_failure::offer_expired().kind, EngineFailureKind::Internal);
  EXPECT_EQ(openmohaa_failure::offer_expired().detail,
            "the displayed OpenMoHAA offer expired; refresh before installing");
  EXPECT_EQ(openmohaa_failure::install_running().detail, "an OpenMoHAA install is already running");
}

TEST(RejectionRecords, NetworkFailuresWithoutAnyNetworkAreNoNetwork) {
  // make_error_code on std::errc gives codes of the generic category, so these checks do not
  // depend on one platform's error numbers.
  auto kind = [](std::errc e) { return browse_kind_for_network_error(std::make_error_code(e)); };
  EXPECT_EQ(kind(std::errc::network_unreachable), BrowseFailureKind::NoNetwork);
  EXPECT_EQ(kind(std::errc::host_unreachable), BrowseFailureKind::NoNetwork);
  EXPECT_EQ(kind(std::errc::permission_denied), BrowseFailureKind::NoNetwork);
  EXPECT_EQ(kind(std::errc::address_not_available), BrowseFailureKind::NoNetwork);
  // A refused or reset connection means something on the other side reacted, so the network itself
  // is there and the blame goes to the master server. address_in_use lands there too, although it
  // is a local condition.
  EXPECT_EQ(kind(std::errc::connection_refused), BrowseFailureKind::MasterUnreachable);
  EXPECT_EQ(kind(std::errc::connection_reset), BrowseFailureKind::MasterUnreachable);
  EXPECT_EQ(kind(std::errc::address_in_use), BrowseFailureKind::MasterUnreachable);
}

}  // namespace
}  // namespace records
