/*
 * Checks how the two replies of a game server, the status pairs and the getstatus serverinfo with
 * its players, are merged into one server record, and which source wins where both name a field.
 * Most record tests go through build, which fixes the endpoint, game port and round trip so that a
 * case states only its replies. Later tests cover how discovery errors become reasons and display
 * texts, and how game names are matched. Except for one test that reads captured replies, the
 * input is written in place.
 */
#include "core/discovery/model.hpp"

#include <gtest/gtest.h>

#include "tests/core/discovery/real_server.hpp"

namespace core::discovery {
namespace {

using records::ServerPlayer;

// The query port here differs from the game port 12203 that build passes, so a record that mixed
// up the two would fail.
const ServerEndpoint endpoint{{{203, 0, 113, 7}}, 12300};

// Calls the merge with a fixed game port and a round trip of 42. Leaving out the players stands
// for a getstatus reply that listed none, which makes the status players the source.
Server build(const ReplyMap& status, const ReplyMap& info, std::vector<ServerPlayer> players = {}) {
  return parse_server_info(endpoint, 12203, status, info, std::move(players), 42);
}

TEST(ServerRecord, FillsEveryFieldFromItsSource) {
  // Host name, map and game type are given different values here and in the serverinfo below, so
  // the expectations show which source was used. The serverinfo wins for these three.
  const ReplyMap status{{"gamename", "mohaa"}, {"gamever", "1.11"},   {"hostname", "Status name"}, {"numplayers", "3"},
                        {"maxplayers", "16"},  {"mapname", "dm/old"}, {"gametype", "dm"}};
  // The map list is split on runs of blanks, so the outer and repeated spaces yield no empty
  // entries. A leading plus sign is accepted in "+1", and a minimum ping of "0" is a real value,
  // not an absent one.
  const ReplyMap info{{"sv_hostname", "Alpha"},
                      {"version", "Medal of Honor 1.11"},
                      {"protocol", "8"},
                      {"mapname", "obj/obj_team2"},
                      {"g_gametypestring", "Team-Match"},
                      {"sv_maplist", "  dm/mohdm1   obj/obj_team2 "},
                      {"sv_allowDownload", "+1"},
                      {"sv_mapChecksum", "-12345"},
                      {"pr_downloads", "http://example.test/list.txt"},
                      {"sv_minPing", "0"},
                      {"sv_maxPing", "250"},
                      {"g_allowjointime", "30"},
                      {"sv_privateClients", "2"},
                      {"sv_maxclients", "24"},
                      {"pure", "1"}};
  const Server server = build(status, info);
  EXPECT_EQ(server.endpoint, endpoint);
  EXPECT_EQ(server.game_port, 12203);
  EXPECT_EQ(server.hostname, "Alpha");
  EXPECT_EQ(server.game_name, "mohaa");
  EXPECT_EQ(server.game_version, "1.11");
  EXPECT_EQ(server.version, "Medal of Honor 1.11");
  EXPECT_EQ(server.protocol, "8");
  EXPECT_EQ(server.current_map, "obj/obj_team2");
  EXPECT_EQ(server.game_type, "Team-Match");
  EXPECT_EQ(server.rotation, (std::vector<std::string>{"dm/mohdm1", "obj/obj_team2"}));
  EXPECT_EQ(server.allow_download, 1u);
  EXPECT_EQ(server.map_checksum, -12345);
  EXPECT_EQ(server.pr_downloads, "http://example.test/list.txt");
  EXPECT_EQ(server.minimum_ping, 0u);
  EXPECT_EQ(server.maximum_ping, 250u);
  EXPECT_EQ(server.join_window, 30u);
  EXPECT_EQ(server.reserved_slots, 2u);
  EXPECT_EQ(server.occupancy.clients_reported, 3u);
  EXPECT_EQ(server.occupancy.bots_reported, std::nullopt);  // not an OpenMoHAA server
  EXPECT_EQ(server.client_capacity, 16u);                   // maxplayers wins
  EXPECT_TRUE(server.players.empty());
  EXPECT_EQ(server.pure, "1");
  EXPECT_EQ(server.status_round_trip, 42u);
}

// An empty value counts as not sent, so the other source is tried before the field is left absent.
// The host name differs from the optional fields: with no source it is an empty string.
TEST(ServerRecord, EmptyOrUnreadableValuesAreAbsent) {
  const Server bare = build({}, {});
  EXPECT_EQ(bare.hostname, "");
  EXPECT_EQ(bare.game_name, std::nullopt);
  EXPECT_TRUE(bare.rotation.empty());
  EXPECT_EQ(bare.client_capacity, std::nullopt);

  // Numbers must be readable as a whole: the trailing blank in "1 " makes it unreadable. The
  // checksum is signed, as -12345 shows above, and 4294967295 is dropped rather than wrapped to
  // -1.
  const Server server =
      build({{"hostname", "Alpha"}, {"gamename", ""}, {"maxplayers", "x"}, {"mapname", "dm/a"}, {"gametype", "obj"}},
            {{"sv_hostname", ""},
             {"mapname", ""},
             {"sv_maplist", " \t "},
             {"sv_mapChecksum", "4294967295"},
             {"sv_allowDownload", "1 "},
             {"sv_maxclients", "24"},
             {"version", ""}});
  EXPECT_EQ(server.hostname, "Alpha");
  EXPECT_EQ(server.game_name, std::nullopt);
  EXPECT_EQ(server.version, std::nullopt);
  EXPECT_EQ(server.current_map, "dm/a");
  EXPECT_EQ(server.game_type, "obj");
  EXPECT_TRUE(server.rotation.empty());
  EXPECT_EQ(server.map_checksum, std::nullopt);
  EXPECT_EQ(server.allow_download, std::nullopt);
  EXPECT_EQ(server.client_capacity, 24u);  // unreadable maxplayers falls back
}

// The bot count is what minplayers adds beyond the reported clients: 12 - 3 = 9. With 2 and 5 it
// stops at 0 instead of going below. It needs a version that names OpenMoHAA and two readable
// counts; the client count stands without them.
TEST(ServerRecord, BotsOnlyForOpenMohaaWithBothCounts) {
  struct Case {
    const char* version;
    const char* minplayers;
    const char* numplayers;
    std::optional<std::uint32_t> clients;
    std::optional<std::uint32_t> bots;
  };
  const Case cases[] = {
      {"OpenMoHAA 0.81.1", "12", "3", 3, 9},
      {"mohaa (OPM) build", "2", "5", 5, 0},
      {"OPENMOHAA", "12", nullptr, std::nullopt, std::nullopt},
      {"openmohaa", "x", "3", 3, std::nullopt},
      {"Medal of Honor 1.11", "12", "3", 3, std::nullopt},
      {nullptr, "12", "3", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    ReplyMap status{{"minplayers", c.minplayers}};
    // A null pointer in the table means that the key is left out; making a std::string from it
    // would be undefined behaviour.
    if (c.numplayers) status["numplayers"] = c.numplayers;
    ReplyMap info;
    if (c.version) info["version"] = c.version;
    const Server server = build(status, info);
    EXPECT_EQ(server.occupancy.clients_reported, c.clients) << (c.version ? c.version : "(none)");
    EXPECT_EQ(server.occupancy.bots_reported, c.bots) << (c.version ? c.version : "(none)");
  }
}

// Either "openmohaa" or "(opm)" anywhere in the text is enough, in any letter case. A space inside
// the name breaks the match.
TEST(ServerRecord, ClassifiesOpenMohaaByVersionText) {
  EXPECT_TRUE(classify_server_engine("OpenMoHAA v0.80"));
  EXPECT_TRUE(classify_server_engine("something (OpM) else"));
  EXPECT_FALSE(classify_server_engine("Medal of Honor Allied Assault 1.11"));
  EXPECT_FALSE(classify_server_engine("open mohaa"));
}

// Entries are ordered by the number in the key, not by its text: "player_07" sorts before
// "player_1" as text but comes last here as 7. Its figures are then looked up under that number,
// in ping_7 and frags_7. Keys without a usable index are skipped, while an unreadable figure is
// only left absent.
TEST(ServerRecord, StatusPlayersByIndexWithTheirFigures) {
  const ReplyMap status{{"player_1", "  Zed "}, {"ping_1", "70"},       {"frags_1", "-2"},      {"deaths_1", "x"},
                        {"player_0", "Amy"},    {"ping_0", "30"},       {"player_07", "Seven"}, {"ping_7", "77"},
                        {"frags_7", "7"},       {"player_", "NoIndex"}, {"player_-1", "Neg"},   {"player_x", "Bad"}};
  const auto players = status_players(status);
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0], (ServerPlayer{"Amy", 30, std::nullopt, std::nullopt}));
  EXPECT_EQ(players[1], (ServerPlayer{"Zed", 70, -2, std::nullopt}));
  EXPECT_EQ(players[2], (ServerPlayer{"Seven", 77, 7, std::nullopt}));

  // Without getstatus players, the status players are the list.
  EXPECT_EQ(build(status, {}).players, players);
}

// The getstatus list decides who is present, in which order and with what ping; the status reply
// only adds kills and deaths by name. That is why Ghost, known to the status reply alone, does not
// appear.
TEST(ServerRecord, GetstatusPlayersTakeKillsAndDeathsFromNamesakes) {
  const ReplyMap status{{"player_0", "Bob"}, {"frags_0", "5"}, {"deaths_0", "1"},     {"ping_0", "999"},
                        {"player_1", "Bob"}, {"frags_1", "7"}, {"player_2", " Eve "}, {"frags_2", "3"},
                        {"player_3", "amy"}, {"frags_3", "9"}, {"player_4", "Ghost"}};
  // Each status entry is used once, in index order: the first Bob takes 5 kills and 1 death from
  // player_0, the second takes 7 kills from player_1. Matching by name alone would give both the
  // same figures.
  const Server server = build(status, {},
                              {ServerPlayer{"Bob", 40, {}, {}}, ServerPlayer{"Bob", 41, {}, {}},
                               ServerPlayer{"Eve", 50, {}, {}}, ServerPlayer{"Amy", 60, {}, {}}});
  ASSERT_EQ(server.players.size(), 4u);
  EXPECT_EQ(server.players[0], (ServerPlayer{"Bob", 40, 5, 1}));  // ping stays the getstatus one
  EXPECT_EQ(server.players[1], (ServerPlayer{"Bob", 41, 7, std::nullopt}));
  EXPECT_EQ(server.players[2], (ServerPlayer{"Eve", 50, 3, std::nullopt}));             // trimmed names match
  EXPECT_EQ(server.players[3], (ServerPlayer{"Amy", 60, std::nullopt, std::nullopt}));  // case differs
}

// OpenMoHAA publishes "pure" in its status reply and getinfo, never in
// getstatus: the captured 20-player replies of a real server.
TEST(ServerRecord, PureFromTheStatusReplyWhenGetstatusHasNone) {
  std::string status_text;
  // Each part's own queryid tail is cut off so that the pairs run on from one part into the next.
  // The last occurrence is searched for, since the tail stands at the end.
  for (const auto& part : tests::real_status_parts()) status_text += part.substr(0, part.rfind("\\queryid\\"));
  auto status = parse_gamespy_status(status_text);
  auto getstatus = parse_status_response(tests::real_server_reply("getstatus-20-players.bin"));
  // Both results must hold a value before they are dereferenced below.
  ASSERT_TRUE(status && getstatus);
  ASSERT_FALSE(getstatus->serverinfo.contains("pure"));
  const Server server = build(*status, getstatus->serverinfo, getstatus->players);
  EXPECT_EQ(server.pure, "0");
  ASSERT_EQ(server.players.size(), 20u);
  for (const auto& player : server.players) {
    // Comparing with the player's own name leaves the name open and pins the figures. The
    // getstatus lines carry no kills or deaths, so the zeros prove that each player found a
    // namesake in the status reply.
    EXPECT_EQ(player, (ServerPlayer{player.name, 999, 0, 0}));
  }

  // Where the serverinfo has it, it is the serverinfo's.
  EXPECT_EQ(build({{"pure", "0"}}, {{"pure", "1"}}).pure, "1");
  // An empty serverinfo value does not hide the one from the status reply.
  EXPECT_EQ(build({{"pure", "0"}}, {{"pure", ""}}).pure, "0");
  EXPECT_EQ(build({}, {}).pure, std::nullopt);
}

// Time-outs and network failures keep a kind of their own; the other errors tested here are
// reported as malformed, with a detail text.
TEST(NonResultReasons, FollowTheDiscoveryError) {
  EXPECT_EQ(non_result_reason(DiscoveryError::timeout()), NonResultReason::timeout());
  // The system's wording for this error varies between platforms, so the expectation takes it from
  // the same error code instead of a literal.
  const auto refused = std::make_error_code(std::errc::connection_refused);
  EXPECT_EQ(non_result_reason(DiscoveryError::network(refused)), NonResultReason::network(refused.message()));
  EXPECT_EQ(non_result_reason(DiscoveryError::malformed(ProtocolError::bad_header())),
            NonResultReason::malformed("reply does not use the MOHAA five-byte server header"));
  EXPECT_EQ(non_result_reason(DiscoveryError::invalid_validation({})),
            NonResultReason::malformed("GameSpy encryption key is empty"));
  EXPECT_EQ(non_result_reason(DiscoveryError::closed_before_greeting()),
            NonResultReason::malformed("empty master greeting"));
  EXPECT_EQ(non_result_reason(DiscoveryError::response_too_large()),
            NonResultReason::malformed("master response too large"));
}

// These texts are not the reasons tested above: a network error shows a general sentence here,
// while its reason carries the system's message.
TEST(DiscoveryErrors, DisplayTexts) {
  EXPECT_EQ(DiscoveryError::timeout().message(), "request timed out");
  EXPECT_EQ(DiscoveryError::network(std::make_error_code(std::errc::connection_refused)).message(),
            "network request failed");
  EXPECT_EQ(DiscoveryError::malformed(ProtocolError::challenge_length(0)).message(),
            "malformed reply: master challenge has length 0; expected 6");
  EXPECT_EQ(DiscoveryError::invalid_validation({}).message(),
            "could not encode master validation: GameSpy encryption key is empty");
  EXPECT_EQ(DiscoveryError::closed_before_greeting().message(), "master closed the connection before its greeting");
  // The limit in the text is 4 * 1024 * 1024 bytes.
  EXPECT_EQ(DiscoveryError::response_too_large().message(), "master response exceeded 4194304 bytes");
  // The flag chooses the sentence: true blames the master key, false the request. The master's own
  // words follow in both.
  EXPECT_EQ(DiscoveryError::refused("You failed to authenticate.", true).message(),
            "master refused this build's master key: You failed to authenticate.");
  EXPECT_EQ(DiscoveryError::refused("Too many requests", false).message(),
            "master refused the request: Too many requests");
}

}  // namespace
}  // namespace core::discovery

namespace core::discovery {
namespace {

// Only letter case is forgiven. The whole name must match, so a trailing blank or digit makes it
// unknown.
TEST(GameNames, ReadWithoutRegardToAsciiCase) {
  using records::TargetGame;
  struct Case {
    const char* name;
    std::optional<TargetGame> game;
  };
  const Case cases[] = {{"mohaa", TargetGame::AlliedAssault},
                        {"MOHAAS", TargetGame::Spearhead},
                        {"MohAAb", TargetGame::Breakthrough},
                        {"mohaa ", std::nullopt},
                        {"mohaa2", std::nullopt},
                        {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(game_from_gamename(c.name), c.game) << c.name;
  // Reading and writing must agree: each game's own master name leads back to that game, which
  // also catches a game added to one side only.
  for (const auto game : TargetGame::all) EXPECT_EQ(game_from_gamename(master_game_name(game)), game);
}

// An answer means that the server surely belongs to a different game. A missing name, the same
// game and an unknown name all give nothing, so a caller cannot take nothing as proof of a match.
TEST(GameNames, OtherGameOnlyForAnotherNamedGame) {
  using records::TargetGame;
  // One record is changed step by step; at first it has no game name at all.
  Server server;
  EXPECT_EQ(other_game(server, TargetGame::AlliedAssault), std::nullopt);
  server.game_name = "mohaab";
  EXPECT_EQ(other_game(server, TargetGame::AlliedAssault), TargetGame::Breakthrough);
  EXPECT_EQ(other_game(server, TargetGame::Breakthrough), std::nullopt);
  server.game_name = "quake3";
  EXPECT_EQ(other_game(server, TargetGame::AlliedAssault), std::nullopt);
}

}  // namespace
}  // namespace core::discovery
