// Reply datagrams, refusals, the "status" listing and the console lines.
#include <gtest/gtest.h>

#include "core/rcon/command.hpp"
#include "core/rcon/control_chars.hpp"
#include "core/rcon/reply.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

using core::rcon::ReplyError;

// Checks the functions that turn a reply datagram into text and meaning, then the rules attached
// to each command. console_text comes first on the path: it removes the packet header and converts
// Latin-1 to UTF-8. Its text then goes to refusal, which looks for a password error, to
// parse_status, which reads the player table, or to strip_console_control_chars before display.
// The test with recorded replies runs these steps in that order, while the others feed each
// function by hand.
TEST(RconReply, ConsoleTextOfOneDatagram) {
  struct Case {
    std::string datagram;
    std::optional<std::string> text;
    std::optional<ReplyError> error;
  };
  // The header is four FF bytes, at most one 01 byte, then "print" and a newline in exactly that
  // case. Without the FF bytes the error is NotConnectionless; with them but without the rest it
  // is NotConsoleOutput. A 01 byte after the header stays in the text, because removing control
  // characters is a separate step.
  const std::vector<Case> cases = {
      {"\xFF\xFF\xFF\xFFprint\nhi", "hi", {}},
      {"\xFF\xFF\xFF\xFF\x01print\nhi", "hi", {}},
      {"\xFF\xFF\xFF\xFFprint\n", "", {}},
      {"\xFF\xFF\xFF\xFFprint\n\xE9\x01", "\xC3\xA9\x01", {}},
      {"\xFF\xFF\xFF", {}, ReplyError::NotConnectionless},
      {"print\nhi", {}, ReplyError::NotConnectionless},
      {"\xFF\xFF\xFF\xFF", {}, ReplyError::NotConsoleOutput},
      {"\xFF\xFF\xFF\xFFprint", {}, ReplyError::NotConsoleOutput},
      {"\xFF\xFF\xFF\xFF\x01\x01print\n", {}, ReplyError::NotConsoleOutput},
      {"\xFF\xFF\xFF\xFFPRINT\n", {}, ReplyError::NotConsoleOutput},
  };
  for (const auto& c : cases) {
    auto text = core::rcon::console_text(c.datagram);
    if (c.text) {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, *c.text);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), *c.error);
    }
  }
  EXPECT_EQ(core::rcon::message(ReplyError::NotConnectionless), "reply is not a connectionless packet");
  EXPECT_EQ(core::rcon::message(ReplyError::NoPasswordSet),
            "this server has no RCON password set, so it accepts no remote commands");
}

TEST(RconReply, RefusalIsTheExactFirstLine) {
  EXPECT_EQ(core::rcon::refusal("Bad rconpassword."), ReplyError::BadPassword);
  // Spaces, tabs and the carriage return around the first line are ignored, and so is whatever
  // follows it.
  EXPECT_EQ(core::rcon::refusal("\t Bad rconpassword. \r\nmore"), ReplyError::BadPassword);
  EXPECT_EQ(core::rcon::refusal("No rconpassword set on the server.\n"), ReplyError::NoPasswordSet);
  EXPECT_EQ(core::rcon::refusal("Bad rconpassword"), std::nullopt);
  EXPECT_EQ(core::rcon::refusal("bad rconpassword."), std::nullopt);
  // Trimming works on the first line alone. Here that line is empty, so the refusal on the second
  // does not count.
  EXPECT_EQ(core::rcon::refusal("\nBad rconpassword."), std::nullopt);
  EXPECT_EQ(core::rcon::refusal(""), std::nullopt);
}

TEST(RconReply, StatusListing) {
  const std::string heading = "num score ping name lastmsg address qport rate\n--- ----- ---- ----\n";
  // The name is what remains after taking three fields from the front (number, score, ping) and
  // four from the back (last message, address, port, rate). That is how "Some Player" keeps its
  // space.
  auto s = core::rcon::parse_status("map: dm/mohdm6\n" + heading + "0 12 50 Some Player 0 1.2.3.4:12203 1234 25000\n");
  EXPECT_EQ(s.map, "dm/mohdm6");
  ASSERT_EQ(s.players.size(), 1u);
  EXPECT_EQ(s.players[0], (records::AdminPlayer{0, 12, 50, "Some Player"}));

  // Eight rows go in and three come out. Dropped are the lower-case "cnct", the row with only
  // seven fields, the numbers -1 and 65536, and the row whose port is "x". CNCT and ZMBI stand in
  // the ping column and give no ping. A leading plus sign, a carriage return and a missing final
  // newline are all accepted, and a map line with nothing but spaces gives no map.
  s = core::rcon::parse_status("map:   \n" + heading +
                               "1 -3 CNCT Joiner 0 1.2.3.4:1 1 2\r\n"
                               "2 0 cnct Lower 0 1.2.3.4:1 1 2\n"
                               "3 0 9 Seven 0 1.2.3.4:1 1\n"
                               "-1 0 9 Minus 0 1.2.3.4:1 1 2\n"
                               "65536 0 9 Big 0 1.2.3.4:1 1 2\n"
                               "4 0 9 Odd 0 1.2.3.4:1 x 2\n"
                               "+5 +7 ZMBI  Tab\tin\x7F name  0 1.2.3.4:1 +1 2\n"
                               "6 2 4 caf\xC3\xA9 0 1.2.3.4:1 1 2");
  EXPECT_EQ(s.map, std::nullopt);
  ASSERT_EQ(s.players.size(), 3u);
  EXPECT_EQ(s.players[0], (records::AdminPlayer{1, -3, std::nullopt, "Joiner"}));
  // The tab and the 7F byte are removed from the name without leaving a space, so "Tab" and "in"
  // run together.
  EXPECT_EQ(s.players[1], (records::AdminPlayer{5, 7, std::nullopt, "Tabin name"}));
  EXPECT_EQ(s.players[2], (records::AdminPlayer{6, 2, 4, "caf\xC3\xA9"}));

  // Rows before the dashes never count; a later "map:" wins, also after them.
  s = core::rcon::parse_status("map: a\n0 1 2 Early 0 x 1 2\n---\nmap:  b  \n0 1 2 Late 0 x 1 2\n");
  EXPECT_EQ(s.map, "b");
  ASSERT_EQ(s.players.size(), 1u);
  // The address column of this row is just "x", so unlike the port and rate it does not have to
  // look like a number or an address.
  EXPECT_EQ(s.players[0].name, "Late");

  s = core::rcon::parse_status("");
  EXPECT_EQ(s.map, std::nullopt);
  EXPECT_TRUE(s.players.empty());
}

// A reply datagram an OpenMoHAA 0.83 server sent.
std::string real_reply(std::string_view name) {
  return fakes::read_file(std::string(QUILLMAR_SOURCE_DIR) + "/tests/data/real-server/" + std::string(name) + ".bin");
}

TEST(RconReply, RepliesOfARealServer) {
  auto listing = core::rcon::console_text(real_reply("rcon-status-20-players"));
  ASSERT_TRUE(listing);
  const auto s = core::rcon::parse_status(*listing);
  EXPECT_EQ(s.map, "rp_box");
  ASSERT_EQ(s.players.size(), 20u);
  // Names with spaces, colour codes, a Latin-1 letter and an address in
  // them, in a name column as wide as the longest; everyone connecting.
  EXPECT_EQ(s.players[0], (records::AdminPlayer{0, 0, std::nullopt, "Alice"}));
  // Colour codes stay in the name; removing them is not the parser's job.
  EXPECT_EQ(s.players[1].name, "^2Bob ^7Two");
  EXPECT_EQ(s.players[2].name, "Jos\xC3\xA9");
  EXPECT_EQ(s.players[3].name, "A Very Long Player Name 12");
  EXPECT_EQ(s.players[4].name, "Sniper 1 2 3");
  // This name looks like an address column, and the one before ends in numbers. Searching from the
  // left for either would cut the names short, whereas counting fields from the end keeps them
  // whole.
  EXPECT_EQ(s.players[5].name, "127.0.0.1:99 x");
  EXPECT_EQ(s.players[19], (records::AdminPlayer{19, 0, std::nullopt, "Filler Player Long Name No. 14"}));

  auto refused = core::rcon::console_text(real_reply("rcon-bad-password"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(core::rcon::refusal(*refused), ReplyError::BadPassword);

  // The broadcast's text starts with the engine's control byte 02; shown
  // text keeps its lines and loses that byte.
  auto said = core::rcon::console_text(real_reply("rcon-say"));
  ASSERT_TRUE(said);
  // The literal is split after \x02 because the "c" that follows is a hex digit and would become
  // part of the escape.
  EXPECT_EQ(*said,
            "console: hello\nbroadcast: print \"\x02"
            "console: hello\\n\"\n");
  // The backslash and "n" near the end are two printable characters, not a line break, so they
  // survive.
  EXPECT_EQ(core::rcon::strip_console_control_chars(*said), "console: hello\nbroadcast: print \"console: hello\\n\"\n");
}

TEST(RconReply, ConsoleTextKeepsItsLinesAndTabsOnly) {
  // Only the escape byte of the colour sequence goes, so "[0m" stays as text. U+0085 is a control
  // character too, although it takes two bytes in UTF-8, so the function has to look at characters
  // and not at bytes.
  EXPECT_EQ(core::rcon::strip_console_control_chars("\x03"
                                                    "a\tb\r\n\x01\x1B[0m\x7F"
                                                    "c\u0085\u00E9\n"),
            "a\tb\n[0mc\u00E9\n");
  EXPECT_EQ(core::rcon::strip_console_control_chars(""), "");
}

TEST(RconCommand, OnlyReadsAreSafeToRepeat) {
  using namespace core::rcon;
  EXPECT_TRUE(safe_to_repeat(command::Status{}));
  EXPECT_TRUE(safe_to_repeat(command::Cvar{"g_gametype"}));
  EXPECT_TRUE(safe_to_repeat(command::Raw{"serverinfo"}));
  EXPECT_TRUE(safe_to_repeat(command::Raw{"Status"}));
  // Only the bare word counts as a read; with an argument the line is no longer known to be one.
  EXPECT_FALSE(safe_to_repeat(command::Raw{"status 1"}));
  EXPECT_FALSE(safe_to_repeat(command::Raw{"kick all"}));
  // The kind of command decides here, not its text: this would broadcast the word "status" a
  // second time.
  EXPECT_FALSE(safe_to_repeat(command::Say{"status"}));
  EXPECT_FALSE(safe_to_repeat(command::Kick{1}));
  EXPECT_FALSE(safe_to_repeat(command::Ban{1}));
  EXPECT_FALSE(safe_to_repeat(command::Map{"dm/mohdm1"}));
  EXPECT_FALSE(safe_to_repeat(command::Rotation{{"dm/mohdm1"}}));
  EXPECT_FALSE(safe_to_repeat(command::Restart{}));
  EXPECT_FALSE(safe_to_repeat(command::Tell{"x", 1}));
}

TEST(RconCommand, WaitsByCommand) {
  using namespace core::rcon;
  EXPECT_EQ(first_wait(command::Map{"dm/mohdm1"}), FirstWait::LongWait);
  EXPECT_EQ(first_wait(command::Restart{}), FirstWait::LongWait);
  // A raw line gets the long wait whatever it says, as even "x" shows.
  EXPECT_EQ(first_wait(command::Raw{"x"}), FirstWait::LongWait);
  EXPECT_EQ(first_wait(command::Status{}), FirstWait::ShortWait);
  // Ban has two lines but still gets the short wait.
  EXPECT_EQ(first_wait(command::Ban{1}), FirstWait::ShortWait);
  EXPECT_EQ(lines(command::Map{"dm/mohdm1"}), std::vector<std::string>{"map dm/mohdm1"});
  EXPECT_EQ(lines(command::Restart{}), std::vector<std::string>{"restart"});
}

}  // namespace
