/*
 * Checks how a status reply that arrives as several numbered datagrams is put together again.
 * read_status_part takes the number off one datagram, and StatusReplyParts gathers datagrams
 * through add, whose answer says whether a reply is now whole. After that, whole gives the joined
 * text, while partial gives what is held of replies still short of a part. Most tests feed in the
 * captured reply, and the last one holds the fake server to the same bytes.
 */
#include "core/discovery/status_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/discovery/model.hpp"
#include "core/discovery/protocol.hpp"
#include "tests/core/discovery/real_server.hpp"
#include "tests/fakes/fake_game_server.hpp"

namespace core::discovery {
namespace {

using tests::real_server_reply;
using tests::real_status_parts;

// Cuts at the last "\queryid\", so an earlier one inside a value would stay. With none at all,
// rfind gives npos and the datagram comes back unchanged.
std::string without_query_id(const std::string& datagram) { return datagram.substr(0, datagram.rfind("\\queryid\\")); }

// The captured reply of 20 players, read whole: every player with the name,
// ping, kills and deaths the server published.
void expect_twenty_players(const std::string& text) {
  auto status = parse_gamespy_status(text);
  // A failed ASSERT leaves this helper only, so the caller's loop still goes on to its next order.
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->at("hostport"), "12203");
  EXPECT_EQ(status->at("pure"), "0");
  const auto players = status_players(*status);
  ASSERT_EQ(players.size(), 20u);
  EXPECT_EQ(players[0].name, "Alice");
  EXPECT_EQ(players[2].name, "Jos\u00E9");
  EXPECT_EQ(players[19].name, "Filler Player Long Name No. 14");
  for (const auto& player : players) {
    EXPECT_EQ(player.ping, 999u) << player.name;
    EXPECT_EQ(player.kills, 0) << player.name;
    EXPECT_EQ(player.deaths, 0) << player.name;
  }
}

// Whatever order the three parts of the captured reply come in, it is whole
// with the last of them and no sooner, joined in part order.
TEST(StatusParts, TheCapturedRepliesPartsJoinInAnyOrder) {
  const auto parts = real_status_parts();
  // Pins the captured data itself, 1728 bytes in all, so a changed capture fails here and not in
  // the joins below.
  ASSERT_EQ(parts[0].size() + parts[1].size() + parts[2].size(), 325u + 1360u + 43u);
  const std::string expected = without_query_id(parts[0]) + without_query_id(parts[1]) + without_query_id(parts[2]);
  // next_permutation visits all six orders only when it starts from the sorted one; it returns
  // false after 2, 1, 0.
  std::array<std::size_t, 3> order{0, 1, 2};
  do {
    SCOPED_TRACE(::testing::PrintToString(order));
    StatusReplyParts gathered;
    EXPECT_FALSE(gathered.add(parts[order[0]]));
    EXPECT_FALSE(gathered.add(parts[order[1]]));
    EXPECT_TRUE(gathered.add(parts[order[2]]));
    ASSERT_TRUE(gathered.whole());
    EXPECT_EQ(*gathered.whole(), expected);
    expect_twenty_players(*gathered.whole());
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(StatusParts, ReadsTheNumberOffTheEndOfEachDatagram) {
  struct Case {
    std::string datagram;
    std::optional<std::uint32_t> query;  // none: unnumbered, or (with `ignored`) not kept at all
    std::uint32_t number;
    bool final;
    std::string text;
    bool ignored = false;
  };
  // "\a\1\queryid\5.2" reads as query 5, part 2, and the text loses the ending. An ending that
  // does not parse, such as "5", "5.x" or "+5.1", stays in the text, and the datagram counts as
  // unnumbered part 1. Part numbers 0 and 33 parse but drop the datagram. An unnumbered datagram
  // has `final` false even where its text ends in the final key.
  const Case cases[] = {
      {"\\a\\1\\queryid\\5.2", 5, 2, false, "\\a\\1"},
      {"\\a\\1\\final\\\\queryid\\2.1", 2, 1, true, "\\a\\1\\final\\"},
      {"\\a\\final\\queryid\\7.1", 7, 1, false, "\\a\\final"},  // a value "final", not the key
      {"\\a\\1\\final\\", std::nullopt, 1, false, "\\a\\1\\final\\"},
      {"\\a\\1\\queryid\\5", std::nullopt, 1, false, "\\a\\1\\queryid\\5"},
      {"\\a\\1\\queryid\\5.x", std::nullopt, 1, false, "\\a\\1\\queryid\\5.x"},
      {"\\a\\1\\queryid\\+5.1", std::nullopt, 1, false, "\\a\\1\\queryid\\+5.1"},
      {"\\a\\1\\queryid\\5.0", std::nullopt, 0, false, "", true},
      {"\\a\\1\\queryid\\5.33", std::nullopt, 0, false, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    const auto part = read_status_part(c.datagram);
    if (c.ignored) {
      EXPECT_FALSE(part);
      continue;
    }
    ASSERT_TRUE(part);
    EXPECT_EQ(part->query, c.query);
    EXPECT_EQ(part->number, c.number);
    EXPECT_EQ(part->final, c.final);
    EXPECT_EQ(part->text, c.text);
  }
}

// What is whole, and what is read of a reply still short of a part.
TEST(StatusParts, WholeOnlyWithTheFinalPartAndAllBeforeIt) {
  const auto parts = real_status_parts();
  struct Case {
    const char* name;
    std::vector<std::string> datagrams;
    bool whole;
    std::vector<std::string> partial;
  };
  const std::string one = without_query_id(parts[0]);
  const std::string two = without_query_id(parts[1]);
  const std::string three = without_query_id(parts[2]);
  const std::string empty_server = real_server_reply("status-empty.bin");
  const Case cases[] = {
      {"the empty server's one part", {empty_server}, true, {}},
      {"an unnumbered datagram", {"\\hostport\\1\\final\\"}, true, {}},
      {"the first part lost", {parts[1], parts[2]}, false, {two + three}},
      {"the last part lost", {parts[0], parts[1]}, false, {one + two}},
      {"a middle part lost", {parts[2], parts[0]}, false, {one + three}},
      {"a part twice", {parts[0], parts[0], parts[2]}, false, {one + three}},
      {"the parts of two queries never mix",
       {parts[0], "\\x\\1\\queryid\\6.2", "\\y\\2\\final\\\\queryid\\6.3", "\\z\\3\\queryid\\6.1"},
       true,
       {}},
      {"another query's parts",
       {parts[0], parts[1], "\\y\\2\\final\\\\queryid\\6.3"},
       false,
       {one + two, "\\y\\2\\final\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusReplyParts gathered;
    bool whole = false;
    // Keeps the answer of the last add alone, which is the one the case describes.
    for (const auto& datagram : c.datagrams) whole = gathered.add(datagram);
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(gathered.whole().has_value(), c.whole);
    if (!c.whole) {
      // One text for each query held, its parts joined in part order with the gaps closed up. With
      // parts 1, 1 and 3 the repeat counts once, so three datagrams still do not make a whole.
      EXPECT_EQ(gathered.partial(), c.partial);
    }
  }
  StatusReplyParts mixed;
  for (const auto& d : {parts[0], std::string("\\x\\1\\queryid\\6.2"), std::string("\\y\\2\\final\\\\queryid\\6.3"),
                        std::string("\\z\\3\\queryid\\6.1")}) {
    mixed.add(d);
  }
  // Query 6 arrives as parts 2, 3, 1 and is joined as 1, 2, 3. The captured part that came first
  // belongs to another query and leaves nothing in the text.
  EXPECT_EQ(*mixed.whole(), "\\z\\3\\x\\1\\y\\2\\final\\");
}

TEST(StatusParts, KeepsAtMostItsLimits) {
  StatusReplyParts gathered;
  // Each query sends its part 2 alone, so none can become whole and each one kept shows up in
  // partial.
  for (std::uint32_t query = 1; query <= status_query_limit + 2; ++query) {
    gathered.add("\\a\\1\\queryid\\" + std::to_string(query) + ".2");
  }
  EXPECT_EQ(gathered.partial().size(), status_query_limit);

  StatusReplyParts large;
  const std::string big(60000, 'x');
  // Four parts of over 60000 bytes each offer more than 240000 bytes to one query. Numbering from
  // 2 leaves part 1 out, so the text has to be read through partial.
  for (std::uint32_t number = 2; number <= 5; ++number) {
    large.add("\\a\\" + big + "\\queryid\\1." + std::to_string(number));
  }
  ASSERT_EQ(large.partial().size(), 1u);
  EXPECT_LE(large.partial()[0].size(), status_gather_bytes);
}

// The fake game server sends a long reply as the real server does: the same
// pairs give the same three datagrams, byte for byte.
TEST(StatusParts, TheFakeServerSplitsAsTheRealOne) {
  const auto parts = real_status_parts();
  const auto pairs = tests::real_status_pairs();
  ASSERT_EQ(pairs.size(), 21u + 80u);
  // Compares number, order and bytes of the datagrams, their "\queryid\" endings included.
  EXPECT_EQ(tests::fakes::status_reply_parts(pairs, 5), parts);
}

}  // namespace
}  // namespace core::discovery
