// Random input for the text reader: no crash, every failure a text, and the
// reader agrees with the tokenizer on which texts are JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "records/card.hpp"
#include "records/json/json.hpp"
#include "records/session.hpp"
#include "records/ui_event.hpp"

namespace records {
namespace {

namespace json = records::json;

// Texts near JSON: pieces of JSON with random cuts and noise.
std::string random_text(std::mt19937& rng) {
  // Mixes sound tokens with near misses, such as a lone surrogate, a raw control byte, a byte that
  // is not UTF-8 and numbers out of range. The quoted key names bring some texts close to the
  // records read below.
  static const char* pieces[] = {
      "{",
      "}",
      "[",
      "]",
      ",",
      ":",
      " ",
      "\n",
      "\"",
      "\"event\"",
      "\"path\"",
      "\"engine\"",
      "\"game\"",
      "\"reborn\"",
      "\"spearhead\"",
      "\"server_selected\"",
      "\"ready\"",
      "true",
      "false",
      "null",
      "0",
      "-1",
      "1.5e3",
      "18446744073709551616",
      "\"\\u00e9\"",
      "\"\\ud800\"",
      "\\",
      "tru",
      "\"a\\nb\"",
      "\x01",
      "\xff",
      "\xc3\xa9",
      "1e999",
      "-",
      "01",
      "\"eventId\"",
      "\"count\"",
      "4294967296",
  };
  std::uniform_int_distribution<int> count(0, 24);
  // Both bounds of the distribution are included, hence the minus one for the last index.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  // Drawn as int and cast later, because the standard does not allow this distribution over char
  // types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> noise(0, 19);
  std::string s;
  // Up to 24 pieces; a draw of zero gives the empty text, which the reader must refuse as well.
  for (int i = count(rng); i > 0; --i) {
    // About one piece in twenty is a single random byte.
    if (noise(rng) == 0)
      s.push_back(static_cast<char>(byte(rng)));
    else
      s += pieces[pick(rng)];
  }
  return s;
}

TEST(JsonRandomInput, ReadersNeverCrashAndAgreeOnValidity) {
  // A fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20261216);
  int valid = 0;
  for (int i = 0; i < 8000; ++i) {
    const std::string text = random_text(rng);
    auto value = json::parse(text);
    // nlohmann skips a leading byte order mark and our reader refuses it. No JSON text starts with
    // the byte 0xEF, so such texts are counted as invalid outright.
    const bool accepted = !text.empty() && text.front() != '\xEF' && nlohmann::json::accept(text);
    ASSERT_EQ(static_cast<bool>(value), accepted) << text;
    if (value) {
      ++valid;
      // What is written reads back to the same value.
      auto again = json::parse(json::write_compact(*value).value());
      ASSERT_TRUE(again) << text;
      ASSERT_EQ(*again, *value) << text;
      auto pretty = json::parse(json::write_pretty(*value).value());
      ASSERT_TRUE(pretty && *pretty == *value) << text;
      // The value reader and the text reader agree on records.
      auto from_text = json::read_text<Session>(text);
      auto from_value = json::read_value<Session>(*value);
      // The two readers may differ in one case only: a parsed value has already folded repeated
      // keys into the last one, so just the text reader can report a duplicate.
      if (from_text) {
        ASSERT_TRUE(from_value) << text;
        ASSERT_EQ(*from_value, *from_text) << text;
      } else if (!from_text.error().starts_with("duplicate field")) {
        ASSERT_FALSE(from_value) << text;
      }
    } else {
      ASSERT_FALSE(value.error().empty());
      ASSERT_NE(value.error().find(" at line "), std::string::npos) << value.error();
    }
    // The unary plus turns each captureless lambda into a plain function pointer, giving the three
    // the one type that the braced list needs.
    for (auto* r : {+[](std::string_view t) {
                      auto x = json::read_text<Session>(t);
                      return x ? std::string() : x.error();
                    },
                    +[](std::string_view t) {
                      auto x = json::read_text<Card>(t);
                      return x ? std::string() : x.error();
                    },
                    +[](std::string_view t) {
                      auto x = json::read_text<UiEvent>(t);
                      return x ? std::string() : x.error();
                    }}) {
      std::string error = r(text);
      // Only malformed text must fail here. Valid JSON may or may not fit a record, so nothing is
      // claimed about it.
      if (!accepted) {
        ASSERT_FALSE(error.empty()) << text;
      }
    }
  }
  // Guards the test itself: with hardly any valid text the round-trip checks above would pass
  // without having run.
  EXPECT_GT(valid, 30);
}

}  // namespace
}  // namespace records
