// The records of server administration: the administered servers and their
// list file, the overview and the status that the Admin page shows, and the
// actions it asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/json/record.hpp"

namespace records {

// One administered server: its canonical address ("a.b.c.d:port") and the
// name shown for it.
struct AdminServer {
  std::string address;
  std::string name;
  friend bool operator==(const AdminServer&, const AdminServer&) = default;
};

constexpr auto json_shape(json::Of<AdminServer>) {
  return json::record<AdminServer>("AdminServer", json::field("address", &AdminServer::address),
                                   json::field("name", &AdminServer::name));
}

// "admin-servers.json": the format version (written as 1, any read) and
// the servers in the order they were first added.
struct ListFile {
  std::uint32_t v = 1;
  std::vector<AdminServer> servers;
  friend bool operator==(const ListFile&, const ListFile&) = default;
};

constexpr auto json_shape(json::Of<ListFile>) {
  return json::record<ListFile>("ListFile", json::field("v", &ListFile::v), json::field("servers", &ListFile::servers));
}

// Where RCON passwords are kept.
enum class VaultKind : std::uint8_t { CredentialManager, Keychain, Memory, SecretService };

constexpr auto json_shape(json::Of<VaultKind>) {
  return json::unit_enum<VaultKind>("VaultKind", json::name("credential_manager", VaultKind::CredentialManager),
                                    json::name("keychain", VaultKind::Keychain),
                                    json::name("memory", VaultKind::Memory),
                                    json::name("secret_service", VaultKind::SecretService));
}

// The answer of admin_servers; `notice` is a sentence for the player when
// the list file could not be read or was found damaged, else none.
struct AdminOverview {
  std::vector<AdminServer> servers;
  VaultKind vault = VaultKind::Memory;
  std::optional<std::string> notice;
};

constexpr auto json_shape(json::Of<AdminOverview>) {
  return json::record<AdminOverview>("AdminOverview", json::field("servers", &AdminOverview::servers),
                                     json::field("vault", &AdminOverview::vault),
                                     json::field("notice", &AdminOverview::notice));
}

// The answer of add_admin_server: the server as listed, and a sentence for
// the player when its password could not be kept beyond this run.
struct AddedServer {
  std::string address;
  std::string name;
  std::optional<std::string> notice;
  friend bool operator==(const AddedServer&, const AddedServer&) = default;
};

constexpr auto json_shape(json::Of<AddedServer>) {
  return json::record<AddedServer>("AddedServer", json::field("address", &AddedServer::address),
                                   json::field("name", &AddedServer::name),
                                   json::field("notice", &AddedServer::notice));
}

// Which server program runs an administered server.
enum class ServerEngine : std::uint8_t { Original, OpenMohaa };

constexpr auto json_shape(json::Of<ServerEngine>) {
  return json::unit_enum<ServerEngine>("ServerEngine", json::name("original", ServerEngine::Original),
                                       json::name("open_mohaa", ServerEngine::OpenMohaa));
}

// One player row of a server's console "status" listing; the ping is none
// while the server shows the player as connecting or as a zombie.
struct AdminPlayer {
  std::uint16_t slot = 0;
  std::int32_t score = 0;
  std::optional<std::uint32_t> ping;
  std::string name;
  friend bool operator==(const AdminPlayer&, const AdminPlayer&) = default;
};

constexpr auto json_shape(json::Of<AdminPlayer>) {
  return json::record<AdminPlayer>("AdminPlayer", json::field("slot", &AdminPlayer::slot),
                                   json::field("score", &AdminPlayer::score), json::field("ping", &AdminPlayer::ping),
                                   json::field("name", &AdminPlayer::name));
}

// The answer of admin_status.
struct AdminStatus {
  std::optional<std::string> name;
  std::optional<std::string> map;
  std::optional<std::string> game_type;
  std::optional<std::uint8_t> game_type_number;
  std::optional<std::uint32_t> capacity;
  std::vector<AdminPlayer> players;
  std::vector<std::string> rotation;
  ServerEngine engine = ServerEngine::Original;
  bool can_message = false;
  bool can_ban = false;
};

constexpr auto json_shape(json::Of<AdminStatus>) {
  using json::field;
  return json::record<AdminStatus>(
      "AdminStatus", field("name", &AdminStatus::name), field("map", &AdminStatus::map),
      field("game_type", &AdminStatus::game_type), field("game_type_number", &AdminStatus::game_type_number),
      field("capacity", &AdminStatus::capacity), field("players", &AdminStatus::players),
      field("rotation", &AdminStatus::rotation), field("engine", &AdminStatus::engine),
      field("can_message", &AdminStatus::can_message), field("can_ban", &AdminStatus::can_ban));
}

// One administrative action, as the Admin page asks for it: an internally
// tagged enumeration ("kind"), read only.
namespace action {
struct Kick {
  std::uint16_t slot = 0;
};
struct Ban {
  std::uint16_t slot = 0;
};
struct Message {
  std::uint16_t slot = 0;
  std::string text;
};
struct Say {
  std::string text;
};
struct ChangeMap {
  std::string map;
};
struct RestartRound {};
struct SetRotation {
  std::vector<std::string> maps;
};
struct SetGameType {
  std::uint8_t game_type = 0;
};
struct ReadCvar {
  std::string name;
};
struct Console {
  std::string line;
};
}  // namespace action

using ActionRequest =
    std::variant<action::Kick, action::Ban, action::Message, action::Say, action::ChangeMap, action::RestartRound,
                 action::SetRotation, action::SetGameType, action::ReadCvar, action::Console>;

namespace action {

constexpr auto json_shape(json::Of<ActionRequest>) {
  using json::field;
  using json::variant;
  return json::tagged_enum<ActionRequest>(
      "ActionRequest", "kind", variant<Kick>("kick", "Kick", field("slot", &Kick::slot)),
      variant<Ban>("ban", "Ban", field("slot", &Ban::slot)),
      variant<Message>("message", "Message", field("slot", &Message::slot), field("text", &Message::text)),
      variant<Say>("say", "Say", field("text", &Say::text)),
      variant<ChangeMap>("change_map", "ChangeMap", field("map", &ChangeMap::map)),
      variant<RestartRound>("restart_round", "RestartRound"),
      variant<SetRotation>("set_rotation", "SetRotation", field("maps", &SetRotation::maps)),
      variant<SetGameType>("set_game_type", "SetGameType", field("game_type", &SetGameType::game_type)),
      variant<ReadCvar>("read_cvar", "ReadCvar", field("name", &ReadCvar::name)),
      variant<Console>("console", "Console", field("line", &Console::line)));
}

}  // namespace action

// The pretty text of a list file (nine lines for one server), "v" always 1.
std::string admin_list_text(const std::vector<AdminServer>& servers);

}  // namespace records
