/*
 * Checks the helpers that turn the bytes of a reply into clean text, pieces and numbers.
 * latin1_to_string makes UTF-8, and the stripping, trimming and splitting then work on its code
 * points, not its bytes. The number readers give no value for text they cannot take whole.
 */
#include "core/discovery/text.hpp"

#include <gtest/gtest.h>

#include "core/rcon/control_chars.hpp"

namespace core::discovery {
namespace {

using namespace std::string_literals;

TEST(ReplyText, Latin1BytesBecomeTheirCodePointsAndNulSurvives) {
  // The s suffix keeps all three characters; a plain literal would end at the NUL.
  EXPECT_EQ(latin1_to_string("a\0b"s), "a\0b"s);
  EXPECT_EQ(latin1_to_string("\xE9\xFF\x85\xA0"), "\u00E9\u00FF\u0085\u00A0");
}

TEST(ReplyText, StripControlCharsWorksOnCodePoints) {
  // 127 to 159 are two bytes each in UTF-8; U+00A0 and U+00E9 stay.
  EXPECT_EQ(core::rcon::strip_control_chars("a\x01\x1F"
                                            "b\x7F"
                                            "c\u0080\u009F\u00A0\u00E9"),
            "abc\u00A0\u00E9");
  EXPECT_EQ(core::rcon::strip_control_chars("\n\t\r"), "");
}

TEST(ReplyText, WhiteSpaceIsTheUnicodeSetOfLatin1) {
  EXPECT_EQ(trim_white_space("\t\n\v\f\r \u0085\u00A0x y\u00A0 "), "x y");
  EXPECT_EQ(trim_white_space("\u00E9"), "\u00E9");
  const auto pieces = split_white_space("  dm/mohdm1\u00A0\u00A0obj/obj_team2\u0085dm/mohdm6\x1C ");
  // Two spaces side by side make no empty piece. The control 1C is not white space here, so it
  // stays in the last name.
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"dm/mohdm1", "obj/obj_team2", "dm/mohdm6\x1C"}));
  EXPECT_TRUE(split_white_space(" \t ").empty());
}

TEST(ReplyText, PlayerNamesLoseControlsThenSurroundingSpace) {
  // The order matters: trimming first would stop at the control 01, and stripping it afterwards
  // would leave " Bob the" with a space in front.
  EXPECT_EQ(clean_player_name(" \x01 Bob\x02 the\u0085 \u00A0"), "Bob the");
}

TEST(ReplyText, NumbersReadStrictly) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> u32;
    std::optional<std::int32_t> i32;
    std::optional<std::uint16_t> u16;
  };
  // The edges of each type: 65535 fits u16 and 65536 does not, though the wider readers still take
  // it. One leading plus is allowed, and leading zeros are plain decimal, so "007" is 7. Nothing
  // is clamped or read in part.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"+12203", 12203, 12203, 12203},
      {"007", 7, 7, 7},
      {"65535", 65535, 65535, 65535},
      {"65536", 65536, 65536, std::nullopt},
      {"4294967295", 4294967295u, std::nullopt, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt, std::nullopt},
      {"2147483647", 2147483647u, 2147483647, std::nullopt},
      {"-2147483648", std::nullopt, -2147483648, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, -1, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"12x", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_u32(c.text), c.u32) << c.text;
    EXPECT_EQ(read_i32(c.text), c.i32) << c.text;
    EXPECT_EQ(read_u16(c.text), c.u16) << c.text;
  }
}

}  // namespace
}  // namespace core::discovery
