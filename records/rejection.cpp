/*
 * Builds the failure records that commands hand back and turns them into JSON objects. The admin
 * and OpenMoHAA constructors pair a fixed class with a sentence, putting the caller's cause or
 * path into it where there is one. The to_json functions then write the class as its wire name
 * next to the text. Nothing is kept between calls, and each record owns its text.
 */
#include "records/rejection.hpp"

#include <string>

#include "records/echo.hpp"

namespace records {
namespace {

// Reserves the full length first so that the text is allocated at most once. It takes exactly
// three pieces; longer sentences append the rest to its result.
std::string concat(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

AdminFailure admin(FailureReason reason, std::string message) { return AdminFailure{reason, std::move(message)}; }

}  // namespace

std::string_view label_text(ActionLabel label) {
  switch (label) {
    case ActionLabel::Message: return "message";
    case ActionLabel::MapName: return "map name";
    case ActionLabel::Rotation: return "rotation";
    case ActionLabel::GameType: return "game type";
    case ActionLabel::SettingName: return "setting name";
    case ActionLabel::Command: return "command";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // still warn about a label that was added but not handled.
  return "command";
}

namespace admin_failure {

// NoAnswer is shared by four constructors: this one, the resent read, unreachable and
// unreadable_answer. A page that branches on the reason treats them alike; only the message tells
// them apart.
AdminFailure no_reply() {
  return admin(FailureReason::NoAnswer, "The server did not answer. It may be down, or busy loading a map.");
}
AdminFailure no_reply_to_resent_read() {
  return admin(FailureReason::NoAnswer,
               "The server did not answer. It may be down, busy loading a map, or limiting requests from this "
               "address.");
}
// The full stop is added here, so the cause should come without one: "connection refused" ends the
// sentence as "server: connection refused."
AdminFailure unreachable(std::string_view cause) {
  return admin(FailureReason::NoAnswer, concat("Quillmar could not reach the server: ", cause, "."));
}
AdminFailure password_refused() {
  return admin(FailureReason::BadPassword, "The server did not accept this RCON password.");
}
AdminFailure not_enabled() {
  return admin(FailureReason::NotEnabled, "This server has no RCON password set, so it takes no remote commands.");
}
AdminFailure unreadable_answer(std::string_view cause) {
  return admin(FailureReason::NoAnswer, concat("The server's answer could not be read: ", cause, "."));
}
AdminFailure not_in_admin() { return admin(FailureReason::UnknownServer, "This server is not in Admin."); }
AdminFailure needs_password() {
  return admin(FailureReason::NeedsPassword, "Quillmar needs this server's RCON password again.");
}
// With MapName and "it is empty" this reads "The map name cannot be sent: it is empty." The label
// is put between fixed words, so label_text must return a bare lower-case noun.
AdminFailure invalid_value(ActionLabel label, std::string_view why) {
  std::string text = concat("The ", label_text(label), " cannot be sent: ");
  text.append(why).append(".");
  return admin(FailureReason::Invalid, std::move(text));
}
AdminFailure invalid_game_type() { return admin(FailureReason::Invalid, "Choose a game type from 1 to 4."); }
AdminFailure no_such_command() {
  return admin(FailureReason::Unavailable, "This server's program has no such command.");
}
AdminFailure empty_address() { return admin(FailureReason::UnknownServer, "Enter the server's address."); }
// The address is passed through echo before it joins the sentence, while the causes in the other
// constructors are inserted as given.
AdminFailure no_server_at(std::string_view address) {
  return admin(FailureReason::UnknownServer, concat("Quillmar could not find a server at ", echo(address), "."));
}
AdminFailure unusable_password(std::string_view why) {
  return admin(FailureReason::BadPassword, concat("A server could not have this password: ", why, "."));
}
// A list that cannot be saved or read carries the same reason as an unknown address, so only the
// message shows that the list was at fault.
AdminFailure list_not_saved(std::string_view cause) {
  return admin(FailureReason::UnknownServer, concat("Quillmar could not save its list of servers: ", cause, "."));
}
std::string list_unreadable_text(std::string_view cause) {
  return concat("Quillmar could not read its list of servers: ", cause, ".");
}
AdminFailure list_unreadable(std::string_view cause) {
  return admin(FailureReason::UnknownServer, list_unreadable_text(cause));
}

}  // namespace admin_failure

namespace openmohaa_failure {

// The system name opens the sentence and is used as given: "Windows" and a path yield "Windows
// protects <path>, so Quillmar cannot change files there."
OpenMohaaFailure protected_folder(std::string_view system, std::string_view path) {
  std::string text = concat(system, " protects ", path);
  text.append(", so Quillmar cannot change files there. Make a writable copy of the game folder first.");
  return OpenMohaaFailure{EngineFailureKind::Filesystem, std::move(text)};
}
OpenMohaaFailure offer_expired() {
  return OpenMohaaFailure{EngineFailureKind::Internal, std::string(offer_expired_text)};
}
OpenMohaaFailure install_running() {
  return OpenMohaaFailure{EngineFailureKind::Internal, std::string(install_running_text)};
}
// The kind of the earlier failure is kept, so a look-up that failed as Unreachable still reaches
// the page as unreachable. This text starts in lower case and has no full stop, unlike the admin
// sentences.
OpenMohaaFailure lookup_failed(EngineFailureKind kind, std::string_view why) {
  return OpenMohaaFailure{kind, concat("the OpenMoHAA release look-up failed: ", why, "; refresh before installing")};
}

}  // namespace openmohaa_failure

BrowseFailureKind browse_kind_for_network_error(std::error_code error) {
  // Socket error numbers differ between platforms. The default condition maps a known system code
  // to its portable meaning, which can then be compared with std::errc.
  const std::error_condition c = error.default_error_condition();
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted ||
      c == std::errc::host_unreachable || c == std::errc::network_unreachable ||
      c == std::errc::address_not_available) {
    // These errors arise when this machine may not send or has no route or address to use. Others,
    // such as a refused connection or a timeout, fall through to MasterUnreachable, as does a code
    // with no portable meaning.
    return BrowseFailureKind::NoNetwork;
  }
  return BrowseFailureKind::MasterUnreachable;
}

// wire_name uses the enumerator's number as an index into the name table, so BadPassword, number
// 1, gives bad_password. The enumeration and its table must therefore keep the same order and
// length.
json::Value to_json(const AdminFailure& failure) {
  json::Value v = json::Value::object();
  v.set("reason", wire_name(failure.reason));
  v.set("message", failure.message);
  return v;
}

// The class goes under kind and the text under detail here and for BrowseFailure, whereas
// AdminFailure uses reason and message; a page must read the pair that fits the command.
json::Value to_json(const OpenMohaaFailure& failure) {
  json::Value v = json::Value::object();
  v.set("kind", wire_name(failure.kind));
  v.set("detail", failure.detail);
  return v;
}

json::Value to_json(const BrowseFailure& failure) {
  json::Value v = json::Value::object();
  v.set("kind", wire_name(failure.kind));
  v.set("detail", failure.detail);
  return v;
}

}  // namespace records
