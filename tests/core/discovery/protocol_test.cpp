/*
 * Pins the wire format of the two server queries: the exact request bytes, and the rules by which
 * replies are read. A getstatus reply passes from the header check to the serverinfo line and then
 * to the player lines, and the tests follow these layers from the shared pair reader upwards.
 * Damage to the header or the serverinfo fails the whole reply, whereas a bad player line is
 * merely skipped.
 */
#include "core/discovery/protocol.hpp"

#include <gtest/gtest.h>

namespace core::discovery {
namespace {

using namespace std::string_literals;
using records::NonResultReason;

// A reply must start with exactly these five bytes. Requests carry 2 as the fifth byte, and a
// reply with 2 there is refused.
const std::string header = "\xFF\xFF\xFF\xFF\x01"s;

TEST(StatusRequests, AreTheExactBytes) {
  EXPECT_EQ(gamespy_status_request(), "\\status\\");
  EXPECT_EQ(gamespy_status_request().size(), 8u);
  // Four FF bytes, the byte 2 and nine letters make the 14 bytes; no newline or zero byte follows.
  EXPECT_EQ(getstatus_request(), "\xFF\xFF\xFF\xFF\x02getstatus"s);
  EXPECT_EQ(getstatus_request().size(), 14u);
}

// An empty key is skipped alone, without taking a value. In "\a\1\\b\2" the empty piece must not
// consume "b", or "2" would be left as a key without a value.
TEST(BackslashPairs, ReadsPairsByTheRules) {
  struct Case {
    std::string text;
    ReplyMap expected;
  };
  const Case cases[] = {
      {"", {}},
      {"\\", {}},
      {"\\a\\1\\b\\2", {{"a", "1"}, {"b", "2"}}},
      {"a\\1", {{"a", "1"}}},                                      // no leading backslash
      {"\\a\\1\\\\b\\2", {{"a", "1"}, {"b", "2"}}},                // empty key skipped
      {"\\a\\1\\final\\\\b\\2", {{"a", "1"}}},                     // "final" ends the reading
      {"\\a\\1\\Final\\x", {{"a", "1"}, {"Final", "x"}}},          // only exactly "final"
      {"\\a\\1\\a\\2", {{"a", "2"}}},                              // the later value wins
      {"\\hostport\\", {{"hostport", ""}}},                        // empty value
      {"\\ K \\ v \\n\\a\0b"s, {{" K ", " v "}, {"n", "a\0b"s}}},  // kept exactly
  };
  for (const auto& c : cases) {
    auto parsed = parse_backslash_pairs(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// One dangling key fails the whole text, although the pair before it was good. A closing backslash
// makes the difference: "\hostport\" has an empty value and is accepted.
TEST(BackslashPairs, KeyWithoutValueFails) {
  auto parsed = parse_backslash_pairs("\\a\\1\\gamename");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "backslash field gamename has no value");
}

// The single byte E9 must come out as the UTF-8 form of the same letter.
TEST(GameSpyStatus, DecodesLatin1BeforeReading) {
  auto parsed = parse_gamespy_status("\\hostname\\Caf\xE9\\final\\");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at("hostname"), "Caf\u00E9");
}

TEST(HostPort, ReadsStrictlyAndReportsTheValueAsReceived) {
  struct Case {
    std::optional<std::string> value;  // nothing: key absent
    std::optional<std::uint16_t> port;
    NonResultReason reason;
  };
  // Absent and empty both count as missing; other bad values are malformed. The detail repeats the
  // value unchanged, hence the two spaces in the last message. The port must lie between 1 and
  // 65535.
  const Case cases[] = {
      {"12203", 12203, {}},
      {"+12203", 12203, {}},
      {std::nullopt, {}, NonResultReason::missing_host_port()},
      {"", {}, NonResultReason::missing_host_port()},
      {"0", {}, NonResultReason::malformed("invalid hostport 0")},
      {"-1", {}, NonResultReason::malformed("invalid hostport -1")},
      {"65536", {}, NonResultReason::malformed("invalid hostport 65536")},
      {"12203x", {}, NonResultReason::malformed("invalid hostport 12203x")},
      {" 12203", {}, NonResultReason::malformed("invalid hostport  12203")},
  };
  for (const auto& c : cases) {
    ReplyMap status{{"gamename", "mohaa"}};
    // Without a value the key is not set at all, which is a different input from an empty string.
    if (c.value) status["hostport"] = *c.value;
    auto port = read_host_port(status);
    if (c.port) {
      ASSERT_TRUE(port) << *c.value;
      EXPECT_EQ(*port, *c.port);
    } else {
      ASSERT_FALSE(port) << c.value.value_or("(absent)");
      EXPECT_EQ(port.error(), c.reason);
    }
  }
}

// The five bytes are checked before the first line, which must match in letter case too. Carriage
// returns before the newline are dropped, and what follows is handed back unchanged. A first line
// without a newline is accepted and leaves an empty rest.
TEST(StatusHeader, ChecksHeaderAndFirstLine) {
  struct Case {
    std::string reply;
    std::string message;  // empty: accepted
    std::string rest;
  };
  const Case cases[] = {
      {"", "reply does not use the MOHAA five-byte server header", ""},
      {"\xFF\xFF\xFF\xFF"s, "reply does not use the MOHAA five-byte server header", ""},
      {"\xFF\xFF\xFF\xFE\x01statusResponse\n"s, "reply does not use the MOHAA five-byte server header", ""},
      {"\xFF\xFF\xFF\xFF\x02statusResponse\n"s, "reply does not use the MOHAA five-byte server header", ""},
      {header + "print\nhello", "expected statusResponse but received print", ""},
      {header + "StatusResponse\n", "expected statusResponse but received StatusResponse", ""},
      {header + "\n\\a\\1", "expected statusResponse but received ", ""},
      {header + "statusResponse", "", ""},
      {header + "statusResponse\r\r\n\\a\\1\n", "", "\\a\\1\n"},
  };
  for (const auto& c : cases) {
    auto rest = check_status_header(c.reply, "statusResponse");
    if (c.message.empty()) {
      ASSERT_TRUE(rest) << c.reply;
      EXPECT_EQ(*rest, c.rest);
    } else {
      ASSERT_FALSE(rest) << c.reply;
      EXPECT_EQ(rest.error().message(), c.message);
    }
  }
}

TEST(StatusResponse, SplitsServerinfoAndPlayerLines) {
  // The carriage return must not end up in the map name. Of the five player lines, "not a player"
  // and the one with -3 are dropped, while the last counts without its closing quote or newline.
  auto parsed = parse_status_response(header +
                                      "statusResponse\n\\sv_hostname\\Alpha\\mapname\\dm/mohdm1\r\n"
                                      "5 45 \"Bob\"\r\n"
                                      "not a player\n"
                                      "12 \"Al\xE9\"\n"
                                      "-3 \"Neg\"\n"
                                      "7 80 \"Last");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->serverinfo, (ReplyMap{{"sv_hostname", "Alpha"}, {"mapname", "dm/mohdm1"}}));
  ASSERT_EQ(parsed->players.size(), 3u);
  EXPECT_EQ(parsed->players[0], (records::ServerPlayer{"Bob", 45, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed->players[1], (records::ServerPlayer{"Al\u00E9", 12, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed->players[2], (records::ServerPlayer{"Last", 80, std::nullopt, std::nullopt}));
}

TEST(StatusResponse, ServerinfoLineRules) {
  auto none = parse_status_response(header + "statusResponse\n");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "MOHAA reply has no serverinfo line");
  auto bare = parse_status_response(header + "statusResponse");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), ProtocolError::no_serverinfo_line());

  // A second newline makes an empty serverinfo line, which is valid; with nothing after the first
  // line there is no such line, and that is an error.
  auto empty = parse_status_response(header + "statusResponse\n\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->serverinfo.empty());
  EXPECT_TRUE(empty->players.empty());

  auto broken = parse_status_response(header + "statusResponse\n\\a\\1\\b\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "backslash field b has no value");
}

// The ping is the last piece before the first quote, so "10 45" gives 45. If that piece is
// unreadable the line is rejected; there is no falling back to the 10 before it.
TEST(PlayerLine, TakesTheLastNumberBeforeTheQuote) {
  struct Case {
    std::string line;
    std::optional<records::ServerPlayer> player;
  };
  // The name ends at the next quote and loses control characters and outer blanks; an empty name
  // is still a player. 4294967296 is one more than 32 unsigned bits can hold.
  const Case cases[] = {
      {"10 45 \"Bob\"", records::ServerPlayer{"Bob", 45, {}, {}}},
      {"45 \"Bob", records::ServerPlayer{"Bob", 45, {}, {}}},  // closing quote missing
      {"\t45\u00A0\" \x01"
       "Bob\x7F \" trailing",
       records::ServerPlayer{"Bob", 45, {}, {}}},
      {"45 \"\"", records::ServerPlayer{"", 45, {}, {}}},
      {"+45 \"A\"\"B\"", records::ServerPlayer{"A", 45, {}, {}}},
      {"\"Bob\"", std::nullopt},         // nothing before the quote
      {"10 abc \"Bob\"", std::nullopt},  // last piece not a number
      {"10 -45 \"Bob\"", std::nullopt},  // negative ping
      {"10 45 Bob", std::nullopt},       // no quote
      {"4294967296 \"Big\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_player_line(c.line), c.player) << c.line;
}

}  // namespace
}  // namespace core::discovery
