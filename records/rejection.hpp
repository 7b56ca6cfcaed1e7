// The three classified rejections: a command of the admin, OpenMoHAA or
// server-list families fails with a fixed word that the page branches on and
// a text that it shows. Each record is turned into a JSON object whose
// members come in ascending key order ("detail" before "kind", "message"
// before "reason").
//
// The fixed sentences of the admin family live here as constructors, so that
// every caller produces exactly the same words.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "records/json/value.hpp"

namespace records {

// Why an admin command did nothing (codes 0 to 6 in this order).
enum class FailureReason : std::uint8_t {
  NeedsPassword,
  BadPassword,
  NotEnabled,
  NoAnswer,
  Invalid,
  Unavailable,
  UnknownServer,
};

// The class of an OpenMoHAA installer failure (codes 0 to 7 in this order).
enum class EngineFailureKind : std::uint8_t {
  Unreachable,
  NoAssetForHost,
  ReleaseMetadata,
  CorruptDownload,
  ArchiveRejected,
  Cancelled,
  Filesystem,
  Internal,
};

// The class of a server-list failure (codes 0 to 7 in this order).
enum class BrowseFailureKind : std::uint8_t {
  NoNetwork,
  MasterUnreachable,
  MasterUnreadable,
  GameUnavailable,
  EngineUnavailable,
  MapsUnreadable,
  Internal,
  MasterRefused,
};

inline constexpr std::array<std::string_view, 7> failure_reason_names{
    "needs_password", "bad_password", "not_enabled", "no_answer", "invalid", "unavailable", "unknown_server"};
inline constexpr std::array<std::string_view, 8> engine_failure_kind_names{
    "unreachable",      "no_asset_for_host", "release_metadata", "corrupt_download",
    "archive_rejected", "cancelled",         "filesystem",       "internal"};
inline constexpr std::array<std::string_view, 8> browse_failure_kind_names{
    "no_network",         "master_unreachable", "master_unreadable", "game_unavailable",
    "engine_unavailable", "maps_unreadable",    "internal",          "master_refused"};

// The wire names, shared by the rejection objects and the telemetry
// properties that carry the same classifications.
constexpr std::string_view wire_name(FailureReason v) { return failure_reason_names[static_cast<std::size_t>(v)]; }
constexpr std::string_view wire_name(EngineFailureKind v) {
  return engine_failure_kind_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view wire_name(BrowseFailureKind v) {
  return browse_failure_kind_names[static_cast<std::size_t>(v)];
}

// The rejection of add_admin_server, admin_status and admin_action.
struct AdminFailure {
  FailureReason reason;
  std::string message;
};

// The rejection of openmohaa_status and install_openmohaa.
struct OpenMohaaFailure {
  EngineFailureKind kind;
  std::string detail;
};

// The rejection of browse_servers.
struct BrowseFailure {
  BrowseFailureKind kind;
  std::string detail;
};

// The JSON objects of the three records, members ordered by key.
json::Value to_json(const AdminFailure& failure);
json::Value to_json(const OpenMohaaFailure& failure);
json::Value to_json(const BrowseFailure& failure);

// The label of an action value that failed its check, as the admin sentence
// names it.
enum class ActionLabel : std::uint8_t { Message, MapName, Rotation, GameType, SettingName, Command };
std::string_view label_text(ActionLabel label);

namespace admin_failure {

// A remote-console exchange got no reply within its time limits.
AdminFailure no_reply();
// A read sent twice got no reply: the server may also drop what passes its
// allowance of requests from this address.
AdminFailure no_reply_to_resent_read();
// The datagram could not be sent or received.
AdminFailure unreachable(std::string_view cause);
// The reply refused the password ("Bad rconpassword.").
AdminFailure password_refused();
// The server has no remote-console password set.
AdminFailure not_enabled();
// Any other fault of the reply.
AdminFailure unreadable_answer(std::string_view cause);
// The address is not a socket address or not in the Admin list.
AdminFailure not_in_admin();
// No cached connection and no usable stored password.
AdminFailure needs_password();
// A value of the action failed its check.
AdminFailure invalid_value(ActionLabel label, std::string_view why);
// A game type outside 1 to 4.
AdminFailure invalid_game_type();
// A private message or a ban to a server not known to run OpenMoHAA.
AdminFailure no_such_command();
// Adding a server with an empty address.
AdminFailure empty_address();
// Adding a server whose address resolves to no IPv4 host.
AdminFailure no_server_at(std::string_view address);
// Adding a server with a password that fails the password check.
AdminFailure unusable_password(std::string_view why);
// Adding a server when the list file cannot be saved.
AdminFailure list_not_saved(std::string_view cause);
// The list file is there but cannot be read (it is left as it is).
AdminFailure list_unreadable(std::string_view cause);
// The sentence of `list_unreadable`, also said by the overview and by a
// refused removal: "Quillmar could not read its list of servers: <cause>."
std::string list_unreadable_text(std::string_view cause);

}  // namespace admin_failure

namespace openmohaa_failure {

inline constexpr std::string_view offer_expired_text =
    "the displayed OpenMoHAA offer expired; refresh before installing";
inline constexpr std::string_view install_running_text = "an OpenMoHAA install is already running";

// A file operation refused for lack of permission: `system` names what
// protects the folder at the start of the sentence (the host profile's
// wording), `path` is the refused path as the platform displays it.
OpenMohaaFailure protected_folder(std::string_view system, std::string_view path);
OpenMohaaFailure offer_expired();
OpenMohaaFailure install_running();
// An install whose offer is not known after the folder's last release
// look-up failed: that failure's kind, and "the OpenMoHAA release look-up
// failed: <why>; refresh before installing".
OpenMohaaFailure lookup_failed(EngineFailureKind kind, std::string_view why);

}  // namespace openmohaa_failure

// The class of a network failure of the master-list exchange: the failures
// that mean this machine has no network at all, and every other one.
BrowseFailureKind browse_kind_for_network_error(std::error_code error);

}  // namespace records
