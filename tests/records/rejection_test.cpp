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
  EXPECT_EQ(text(to_json(OpenMohaaFailure{EngineFailureKind::cancelled, "stopped"})),
            R"({"detail":"stopped","kind":"cancelled"})");
  EXPECT_EQ(text(to_json(BrowseFailure{BrowseFailureKind::master_unreadable, "bad \"reply\"\n"})),
            R"({"detail":"bad \"reply\"\n","kind":"master_unreadable"})");
}

TEST(RejectionRecords, WireNamesFollowDeclarationOrder) {
  EXPECT_EQ(wire_name(FailureReason::needs_password), "needs_password");
  EXPECT_EQ(wire_name(FailureReason::unknown_server), "unknown_server");
  EXPECT_EQ(wire_name(EngineFailureKind::no_asset_for_host), "no_asset_for_host");
  EXPECT_EQ(wire_name(EngineFailureKind::internal), "internal");
  EXPECT_EQ(wire_name(BrowseFailureKind::no_network), "no_network");
  EXPECT_EQ(wire_name(BrowseFailureKind::maps_unreadable), "maps_unreadable");
}

TEST(RejectionRecords, AdminSentences) {
  struct Case {
    AdminFailure failure;
    FailureReason reason;
    const char* message;
  };
  const Case cases[] = {
      {admin_failure::no_reply(), FailureReason::no_answer,
       "The server did not answer. It may be down, or busy loading a map."},
      {admin_failure::unreachable("connection refused"), FailureReason::no_answer,
       "Quillmar could not reach the server: connection refused."},
      {admin_failure::password_refused(), FailureReason::bad_password, "The server did not accept this RCON password."},
      {admin_failure::not_enabled(), FailureReason::not_enabled,
       "This server has no RCON password set, so it takes no remote commands."},
      {admin_failure::unreadable_answer("not console output"), FailureReason::no_answer,
       "The server's answer could not be read: not console output."},
      {admin_failure::not_in_admin(), FailureReason::unknown_server, "This server is not in Admin."},
      {admin_failure::needs_password(), FailureReason::needs_password,
       "Quillmar needs this server's RCON password again."},
      {admin_failure::invalid_value(ActionLabel::map_name, "it is empty"), FailureReason::invalid,
       "The map name cannot be sent: it is empty."},
      {admin_failure::invalid_value(ActionLabel::setting_name, "it holds a space"), FailureReason::invalid,
       "The setting name cannot be sent: it holds a space."},
      {admin_failure::invalid_game_type(), FailureReason::invalid, "Choose a game type from 1 to 4."},
      {admin_failure::no_such_command(), FailureReason::unavailable, "This server's program has no such command."},
      {admin_failure::empty_address(), FailureReason::unknown_server, "Enter the server's address."},
      {admin_failure::no_server_at("example.invalid:12203"), FailureReason::unknown_server,
       "Quillmar could not find a server at example.invalid:12203."},
      {admin_failure::unusable_password("it holds a quote"), FailureReason::bad_password,
       "A server could not have this password: it holds a quote."},
      {admin_failure::list_not_saved("disk full"), FailureReason::unknown_server,
       "Quillmar could not save its list of servers: disk full."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.failure.reason, c.reason) << c.message;
    EXPECT_EQ(c.failure.message, c.message);
  }
  EXPECT_EQ(label_text(ActionLabel::message), "message");
  EXPECT_EQ(label_text(ActionLabel::rotation), "rotation");
  EXPECT_EQ(label_text(ActionLabel::game_type), "game type");
  EXPECT_EQ(label_text(ActionLabel::command), "command");
}

TEST(RejectionRecords, OpenMohaaFixedFailures) {
  OpenMohaaFailure refused = openmohaa_failure::protected_folder("Windows", "C:\\Games\\MOHAA\\mohaa.exe");
  EXPECT_EQ(refused.kind, EngineFailureKind::filesystem);
  EXPECT_EQ(refused.detail,
            "Windows protects C:\\Games\\MOHAA\\mohaa.exe, so Quillmar cannot change files there. Make a "
            "writable copy of the game folder first.");
  EXPECT_EQ(openmohaa_failure::offer_expired().kind, EngineFailureKind::internal);
  EXPECT_EQ(openmohaa_failure::offer_expired().detail,
            "the displayed OpenMoHAA offer expired; refresh before installing");
  EXPECT_EQ(openmohaa_failure::install_running().detail, "an OpenMoHAA install is already running");
}

TEST(RejectionRecords, NetworkFailuresWithoutAnyNetworkAreNoNetwork) {
  auto kind = [](std::errc e) { return browse_kind_for_network_error(std::make_error_code(e)); };
  EXPECT_EQ(kind(std::errc::network_unreachable), BrowseFailureKind::no_network);
  EXPECT_EQ(kind(std::errc::host_unreachable), BrowseFailureKind::no_network);
  EXPECT_EQ(kind(std::errc::permission_denied), BrowseFailureKind::no_network);
  EXPECT_EQ(kind(std::errc::address_not_available), BrowseFailureKind::no_network);
  EXPECT_EQ(kind(std::errc::connection_refused), BrowseFailureKind::master_unreachable);
  EXPECT_EQ(kind(std::errc::connection_reset), BrowseFailureKind::master_unreachable);
  EXPECT_EQ(kind(std::errc::address_in_use), BrowseFailureKind::master_unreachable);
}

}  // namespace
}  // namespace records
