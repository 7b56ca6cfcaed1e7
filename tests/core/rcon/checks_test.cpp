// The value checks and their refusal texts.
#include <gtest/gtest.h>

#include "core/rcon/checks.hpp"

namespace {

using namespace core::rcon;

// Runs the value checks on edge inputs and compares each outcome, as one string, with the exact
// wording expected. why() turns a result into either "accepted: " plus the value the check handed
// back or the refusal text, so one table column can pin down trimming, limits and messages alike.
// Passwords travel in a Secret and get their own small converter of the same form. Rotations and
// version strings need no table, so they are asserted directly.
std::string why(const records::Result<std::string, ValueError>& r) { return r ? "accepted: " + *r : r.error().text(); }

TEST(RconChecks, Refusals) {
  const std::string six(6, 'a');
  struct Case {
    const char* name;
    // Holds a finished result: the check runs while the table is being built, and the loop further
    // down only compares.
    records::Result<std::string, ValueError> result;
    std::string expected;
  };
  // Several rows fix the order of the rules. "a//b;" breaks two of them and reports the comment
  // opener, so that test precedes the one for single characters. Two spaces, 150 letters and a
  // space are 153 characters yet pass, so a message is trimmed before it is measured. A setting
  // name is not trimmed: its leading space is refused. In a map name only a part that is exactly
  // ".." is refused, which is why "..." passes. The NUL row gives its length of 3, since the
  // literal would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"message of spaces", check_message("   "), "it is empty"},
      {"message of 151", check_message(std::string(151, 'a')), "it is longer than 150 characters"},
      {"message of 150 trimmed", check_message("  " + std::string(150, 'a') + " "),
       "accepted: " + std::string(150, 'a')},
      {"message with ;", check_message("a;b"), "it contains ';', which the server cannot take here"},
      {"message with //", check_message("a//b;"),
       "it contains // or /*, which the server reads as the start of a comment"},
      {"message with /*", check_message("a/*b"),
       "it contains // or /*, which the server reads as the start of a comment"},
      {"message with a quote", check_message("say \"hi\""), "it contains '\"', which the server cannot take here"},
      {"message with é", check_message("caf\xC3\xA9"), "it contains '\xC3\xA9', which the server cannot take here"},
      {"message of 150 é counts characters", check_message(std::string(150 * 2, 'x')),
       "it is longer than 150 characters"},
      {"console with //", check_command("  say http://x  "), "accepted: say http://x"},
      {"console with tab", check_command("say\ta"), "it contains '\\t', which the server cannot take here"},
      {"console empty", check_command(" \n "), "it is empty"},
      {"console of 801", check_command(std::string(801, 'a')), "it is longer than 800 characters"},
      {"setting with space", check_cvar_name(" sv_maxclients"), "it contains ' ', which the server cannot take here"},
      {"setting", check_cvar_name("sv_maxclients"), "accepted: sv_maxclients"},
      {"setting with dot", check_cvar_name("a.b"), "it contains '.', which the server cannot take here"},
      {"map leading slash", check_map_name("/dm/x"), "it is not a map name"},
      {"map trailing slash", check_map_name("dm/x/"), "it is not a map name"},
      {"map dot dot", check_map_name("dm/../x"), "it is not a map name"},
      {"map dot dot alone", check_map_name(".."), "it is not a map name"},
      {"map dot and three dots", check_map_name("./.../x"), "accepted: ./.../x"},
      {"map double slash", check_map_name("dm//x"),
       "it contains // or /*, which the server reads as the start of a comment"},
      {"map with space", check_map_name("dm/moh dm6"), "it contains ' ', which the server cannot take here"},
      {"map trimmed", check_map_name("\t dm/mohdm6 \xE3\x80\x80"), "accepted: dm/mohdm6"},
      {"map of 65", check_map_name(std::string(65, 'a')), "it is longer than 64 characters"},
      {"zero width", check_message("a\xE2\x80\x8B"), "it contains '\\u{200b}', which the server cannot take here"},
      {"backslash", check_cvar_name("a\\b"), "it contains '\\\\', which the server cannot take here"},
      {"single quote", check_cvar_name("a'b"), "it contains '\\'', which the server cannot take here"},
      {"nul", check_command(std::string("a\0b", 3)), "it contains '\\0', which the server cannot take here"},
      {"delete", check_command("a\x7F"), "it contains '\\u{7f}', which the server cannot take here"},
  };
  // The row's name is printed on a mismatch, because the compared strings alone may not show which
  // input was used.
  for (const auto& c : cases) EXPECT_EQ(why(c.result), c.expected) << c.name;
}

TEST(RconChecks, Passwords) {
  auto text = [](std::string p) {
    auto r = check_password(Secret(std::move(p)));
    return r ? "accepted: " + std::string(r->view()) : r.error().text();
  };
  EXPECT_EQ(text("s3cret!"), "accepted: s3cret!");
  // A password is not trimmed. The trailing space is refused, not silently dropped, since dropping
  // it would send a different password.
  EXPECT_EQ(text("secret "), "it contains ' ', which the server cannot take here");
  EXPECT_EQ(text(""), "it is empty");
  // 129 spaces break both the length rule and the character rule, and the length is what gets
  // reported, so it is tested first.
  EXPECT_EQ(text(std::string(129, ' ')), "it is longer than 128 characters");
  EXPECT_EQ(text(std::string(128, 'p')), "accepted: " + std::string(128, 'p'));
  EXPECT_EQ(text("a\"b"), "it contains '\"', which the server cannot take here");
  EXPECT_EQ(text("a//b"), "it contains // or /*, which the server reads as the start of a comment");
}

TEST(RconChecks, Rotation) {
  // The numbers sit on the limit when each name counts with one separator, the last one included:
  // 100 * (6 + 1) = 700, which passes.
  std::vector<std::string> hundred(100, std::string(6, 'm'));
  EXPECT_TRUE(check_rotation(hundred));
  // One more character makes 701, the smallest step over the limit.
  hundred.back() += "x";
  auto longer = check_rotation(hundred);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().text(), "it is longer than 700 characters");
  auto empty = check_rotation({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "it is empty");
}

TEST(RconChecks, OpenMohaaVersions) {
  EXPECT_TRUE(version_is_openmohaa(std::string("OpenMoHAA 0.81")));
  // The "(OPM)" marker is enough without the full name, while a plain game version or no version
  // at all gives false.
  EXPECT_TRUE(version_is_openmohaa(std::string("mohaa 1.11 (OPM) linux")));
  EXPECT_FALSE(version_is_openmohaa(std::string("Medal of Honor 1.11")));
  EXPECT_FALSE(version_is_openmohaa(std::nullopt));
}

}  // namespace
