/*
 * Turns the parsed replies of one probe into a Server record, and maps game names and exchange
 * failures to the program's own values. Small lookup helpers read one key each and give nothing
 * for an absent or unreadable value, so a sparse reply leaves fields unset instead of failing the
 * record. parse_server_info ties them together: it fills the fields, rebuilds the numbered players
 * with status_players and folds them into the getstatus list with merge_players. other_game later
 * reads the game name stored there. No state is kept between calls.
 */
#include "core/discovery/model.hpp"

#include <algorithm>
#include <string>

#include "core/discovery/text.hpp"

namespace core::discovery {

namespace {

// A published text value; an empty one counts as not published.
std::optional<std::string> text_value(const ReplyMap& map, std::string_view key) {
  const auto found = map.find(key);
  if (found == map.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// The second map is asked when the first lacks the key or holds it empty, so a blank value never
// hides a filled one.
std::optional<std::string> text_value(const ReplyMap& first, std::string_view first_key, const ReplyMap& second,
                                      std::string_view second_key) {
  if (auto value = text_value(first, first_key)) return value;
  return text_value(second, second_key);
}

// An absent key and an unreadable number look the same to the caller. A value such as "-1" also
// gives nothing here, because the unsigned reader takes no minus sign.
std::optional<std::uint32_t> u32_value(const ReplyMap& map, std::string_view key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return read_u32(found->second);
}

std::optional<std::int32_t> i32_value(const ReplyMap& map, std::string_view key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return read_i32(found->second);
}

// The getstatus list decides who is in the result, in what order and with which ping; the status
// list adds kills and deaths by exact name. Status players without a namesake are dropped, unless
// the getstatus list is empty and the status list is returned whole.
std::vector<ServerPlayer> merge_players(std::vector<ServerPlayer> getstatus_players,
                                        std::vector<ServerPlayer> from_status) {
  if (getstatus_players.empty()) return from_status;
  for (auto& player : getstatus_players) {
    const auto namesake = std::find_if(from_status.begin(), from_status.end(),
                                       [&](const ServerPlayer& other) { return other.name == player.name; });
    if (namesake == from_status.end()) continue;
    player.kills = namesake->kills;
    player.deaths = namesake->deaths;
    // A matched entry is used up, so two players with the same name take two different entries, in
    // index order, rather than both getting the first one's score.
    from_status.erase(namesake);
  }
  return getstatus_players;
}

}  // namespace

// Letters are folded by hand, ASCII only, so the result does not depend on the locale. "(OPM)"
// matches but a bare "opm" does not: the parentheses are part of the test.
bool classify_server_engine(std::string_view version) {
  std::string lower(version);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("openmohaa") != std::string::npos || lower.find("(opm)") != std::string::npos;
}

std::vector<ServerPlayer> status_players(const ReplyMap& status) {
  struct Entry {
    std::uint32_t index;
    // Points into the status map, which must stay unchanged while the entries are in use.
    const std::string* name;
  };
  constexpr std::string_view prefix = "player_";
  std::vector<Entry> entries;
  // The map is ordered by bytes, so the keys with this prefix stand side by side, and the walk can
  // stop at the first key without it.
  for (auto it = status.lower_bound(prefix); it != status.end() && it->first.starts_with(prefix); ++it) {
    if (auto index = read_u32(std::string_view(it->first).substr(prefix.size()))) {
      entries.push_back({*index, &it->second});
    }
  }
  // Byte order puts "player_10" before "player_2"; sorting by the number restores the server's
  // order. Equal indexes, as from "player_1" and "player_01", keep their map order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });

  std::vector<ServerPlayer> players;
  players.reserve(entries.size());
  for (const auto& entry : entries) {
    // The index is written anew from the number, so "player_01" looks for "ping_1", not "ping_01".
    const std::string index = std::to_string(entry.index);
    ServerPlayer player;
    player.name = clean_player_name(*entry.name);
    player.ping = u32_value(status, "ping_" + index);
    player.kills = i32_value(status, "frags_" + index);
    player.deaths = i32_value(status, "deaths_" + index);
    players.push_back(std::move(player));
  }
  return players;
}

Server parse_server_info(const ServerEndpoint& endpoint, std::uint16_t game_port, const ReplyMap& status,
                         const ReplyMap& serverinfo, std::vector<ServerPlayer> players, std::uint32_t round_trip_ms) {
  Server server;
  server.endpoint = endpoint;
  server.game_port = game_port;
  server.hostname = text_value(serverinfo, "sv_hostname", status, "hostname").value_or(std::string());
  server.game_name = text_value(status, "gamename");
  server.game_version = text_value(status, "gamever");
  server.version = text_value(serverinfo, "version");
  server.protocol = text_value(serverinfo, "protocol");
  server.current_map = text_value(serverinfo, "mapname", status, "mapname");
  server.game_type = text_value(serverinfo, "g_gametypestring", status, "gametype");
  if (const auto maplist = serverinfo.find("sv_maplist"); maplist != serverinfo.end()) {
    for (std::string_view name : split_white_space(maplist->second)) server.rotation.emplace_back(name);
  }
  server.allow_download = u32_value(serverinfo, "sv_allowDownload");
  server.map_checksum = i32_value(serverinfo, "sv_mapChecksum");
  server.pr_downloads = text_value(serverinfo, "pr_downloads");
  server.minimum_ping = u32_value(serverinfo, "sv_minPing");
  server.maximum_ping = u32_value(serverinfo, "sv_maxPing");
  server.join_window = u32_value(serverinfo, "g_allowjointime");
  server.reserved_slots = u32_value(serverinfo, "sv_privateClients");

  server.occupancy.clients_reported = u32_value(status, "numplayers");
  // Bots are worked out only for OpenMoHAA, and stay unset when either count is missing. The
  // version must already be stored at this point. With minplayers 8 and numplayers 3 the result is
  // 5; with 8 and 10 it is 0, since the unsigned subtraction would otherwise wrap to a huge
  // number.
  if (server.version && classify_server_engine(*server.version)) {
    const auto minimum = u32_value(status, "minplayers");
    const auto clients = server.occupancy.clients_reported;
    if (minimum && clients) server.occupancy.bots_reported = *minimum > *clients ? *minimum - *clients : 0;
  }
  server.client_capacity = u32_value(status, "maxplayers");
  // The fallback is for a missing or unreadable "maxplayers"; a published 0 is a value and is
  // kept.
  if (!server.client_capacity) server.client_capacity = u32_value(serverinfo, "sv_maxclients");

  server.players = merge_players(std::move(players), status_players(status));
  // OpenMoHAA publishes "pure" in its status reply, not in getstatus.
  server.pure = text_value(serverinfo, "pure", status, "pure");
  server.status_round_trip = round_trip_ms;
  return server;
}

// Only the given text is folded to lower case, so the names in master_game_name must stay lower
// case to match. Comparing lengths first keeps "mohaa" from matching "mohaas".
std::optional<records::TargetGame> game_from_gamename(std::string_view gamename) {
  auto same = [&](std::string_view name) {
    if (gamename.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = gamename[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  for (const auto game : records::TargetGame::all) {
    if (same(master_game_name(game))) return game;
  }
  return std::nullopt;
}

std::optional<records::TargetGame> other_game(const Server& server, records::TargetGame asked) {
  if (!server.game_name) return std::nullopt;
  const auto game = game_from_gamename(*server.game_name);
  if (!game || *game == asked) return std::nullopt;
  return game;
}

std::string_view master_game_name(records::TargetGame game) {
  switch (game.value) {
    case records::TargetGame::AlliedAssault: return "mohaa";
    case records::TargetGame::Spearhead: return "mohaas";
    case records::TargetGame::Breakthrough: return "mohaab";
  }
  // Reached only by a value outside the three cases, which then counts as the base game.
  return "mohaa";
}

// Timeouts and network failures keep a reason of their own; the other kinds become "malformed" and
// differ only in their text. The kind decides which member of the error is read for the message.
NonResultReason non_result_reason(const DiscoveryError& error) {
  using Kind = DiscoveryError::Kind;
  switch (error.kind) {
    case Kind::Timeout: return NonResultReason::timeout();
    case Kind::Network: return NonResultReason::network(error.io.message());
    case Kind::Malformed: return NonResultReason::malformed(error.protocol.message());
    case Kind::Validation: return NonResultReason::malformed(error.validation.message());
    case Kind::ClosedBeforeGreeting: return NonResultReason::malformed("empty master greeting");
    case Kind::ResponseTooLarge: return NonResultReason::malformed("master response too large");
    case Kind::Refused: return NonResultReason::malformed(error.message());
  }
  return NonResultReason::timeout();
}

}  // namespace core::discovery
