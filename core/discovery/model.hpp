// The server record built from a probe's two replies, the OpenMoHAA test, and
// the outcome of one probe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/discovery/errors.hpp"
#include "core/discovery/protocol.hpp"
#include "records/enums.hpp"
#include "records/server.hpp"

namespace core::discovery {

using records::NonResultReason;
using records::NonResultStage;
using records::Server;
using records::ServerEndpoint;
using records::ServerPlayer;

// The result of one probe: a server, or the stage and reason it stopped at.
struct QueryOutcome {
  ServerEndpoint endpoint;
  std::optional<Server> server;
  std::optional<NonResultReason> reason;  // present exactly when `server` is not
  NonResultStage stage = NonResultStage::GameSpyStatus;
  bool gamespy_reachable = false;
};

// Builds the record from the status map, the serverinfo map, the getstatus
// players and the getstatus round trip; never fails.
Server parse_server_info(const ServerEndpoint& endpoint, std::uint16_t game_port, const ReplyMap& status,
                         const ReplyMap& serverinfo, std::vector<ServerPlayer> players, std::uint32_t round_trip_ms);

// True when a version text names an OpenMoHAA server.
bool classify_server_engine(std::string_view version);

// The players of a status map's "player_N" keys, by index.
std::vector<ServerPlayer> status_players(const ReplyMap& status);

// The game a server's "gamename" names, compared without regard to ASCII
// letter case: "mohaa", "mohaas" or "mohaab"; any other text names none.
std::optional<records::TargetGame> game_from_gamename(std::string_view gamename);

// The other of the three games a server answered for, when it is not the
// asked one; none when it names no game or the asked one.
std::optional<records::TargetGame> other_game(const Server& server, records::TargetGame asked);

// The game's name on the master server and in "gamename".
std::string_view master_game_name(records::TargetGame game);

// The reason a probe reports for a failed exchange.
NonResultReason non_result_reason(const DiscoveryError& error);

}  // namespace core::discovery
