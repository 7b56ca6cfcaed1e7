/*
 * Follows a master query from greeting to answer: the challenge is cut out of the greeting,
 * enciphered with the game's key, written as base64 into the request line, and the reply is then
 * decoded as an address list or read as a message. Most tests walk a table, and where a case has a
 * message field, an empty one selects the success branch. The record helper builds the six-byte
 * entries that the list and message tests share. No connection is opened; one reply comes from a
 * captured file.
 */
#include "core/discovery/master_protocol.hpp"

#include <gtest/gtest.h>

#include "tests/core/discovery/real_server.hpp"

namespace core::discovery {
namespace {

using namespace std::string_literals;

// The value runs to the next backslash or the end of the text and must then be exactly six bytes
// long. Any other length is an error that reports the length found, so nothing is cut or padded to
// fit.
TEST(SecureChallenge, ReadsTheSixBytesAfterTheKey) {
  struct Case {
    std::string greeting;
    std::string challenge;  // empty: fails with `message`
    std::string message;
  };
  // The binary case is split before "ef" because those letters would otherwise be read as more
  // digits of the hex escape. It also needs the s suffix, since a plain literal would stop at the
  // zero byte.
  const Case cases[] = {
      {"\\basic\\\\secure\\ABCDEF", "ABCDEF", ""},
      {"\\secure\\AB\0\xFF"
       "ef\\more\\x"s,
       "AB\0\xFF"
       "ef"s,
       ""},
      {"\\secure\\abcdef\\secure\\zzzzzz", "abcdef", ""},  // the first one counts
      {"\\secure\\", "", "master challenge has length 0; expected 6"},
      {"\\secure\\ABCDEFG", "", "master challenge has length 7; expected 6"},
      {"\\secure\\ABCDE\\", "", "master challenge has length 5; expected 6"},
      {"\\secure", "", "master greeting has no secure challenge"},  // 7 bytes, a prefix
      {"\\basic\\\\sec\\ABCDEF", "", "master greeting has no secure challenge"},
      {"", "", "master greeting has no secure challenge"},
  };
  for (const auto& c : cases) {
    auto challenge = parse_secure_challenge(c.greeting);
    if (c.message.empty()) {
      // ASSERT leaves the test at once, so the dereference below is reached only with a value
      // present; the remaining cases are then not run.
      ASSERT_TRUE(challenge) << c.greeting;
      EXPECT_EQ(*challenge, c.challenge);
    } else {
      ASSERT_FALSE(challenge) << c.greeting;
      EXPECT_EQ(challenge.error().message(), c.message);
    }
  }
}

// Fixed vectors pin cipher and encoder together. Six cipher bytes are 48 bits, which make exactly
// eight base64 characters.
TEST(Validation, CipherAndBase64GiveTheKnownValues) {
  struct Case {
    const char* key;
    const char* challenge;
    const char* validation;
  };
  const Case cases[] = {{"Abc123", "XYZabc", "mHbKI8u4"}, {"TestK3", "QWERTY", "clSfFGTE"}};
  for (const auto& c : cases) {
    auto cipher = secure_cipher(c.key, c.challenge);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), 6u);
    EXPECT_EQ(encode_base64(*cipher), c.validation) << c.key;
  }
}

// An empty key is an error, but empty data is not: it gives empty output. The output is as long as
// the data, even when the data far outruns a one-byte key.
TEST(Validation, CipherEdges) {
  auto empty_key = secure_cipher("", "XYZabc");
  ASSERT_FALSE(empty_key);
  EXPECT_EQ(empty_key.error().message(), "GameSpy encryption key is empty");
  auto empty_data = secure_cipher("Abc123", "");
  ASSERT_TRUE(empty_data);
  EXPECT_EQ(*empty_data, "");
  auto long_data = secure_cipher("k", std::string(1000, '\xFF'));
  ASSERT_TRUE(long_data);
  EXPECT_EQ(long_data->size(), 1000u);
}

// A short last group is filled with zero bits and still written as four characters, with "A" where
// "=" would usually stand. For "a", the bytes 61 00 00 split into the six-bit values 24, 16, 0, 0,
// giving "YQAA".
TEST(Validation, Base64NeverPads) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("a"), "YQAA");
  EXPECT_EQ(encode_base64("ab"), "YWIA");
  EXPECT_EQ(encode_base64("abc"), "YWJj");
  EXPECT_EQ(encode_base64("\xFF\xFF\xFF\xFF"), "/////wAA");
}

TEST(Validation, RequestLineBytes) {
  auto line = encode_validation("mohaa", "Abc123", "XYZabc");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            "\\gamename\\mohaa\\gamever\\1\\location\\0\\validate\\mHbKI8u4"
            "\\final\\\\queryid\\1.1\\list\\cmp\\gamename\\mohaa\\final\\");
  // The game name appears twice in the line, so the one extra letter of "mohaas" makes the next
  // request two bytes longer, 106.
  EXPECT_EQ(line->size(), 104u);
  auto spearhead = encode_validation("mohaas", "TestK3", "QWERTY");
  ASSERT_TRUE(spearhead);
  EXPECT_EQ(spearhead->size(), 106u);
  // The cipher's empty-key error must come through instead of a line without a validation.
  auto keyless = encode_validation("mohaab", "", "QWERTY");
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error(), ValidationError{});
}

// Packs one list entry: four address bytes, then the port with its high byte first, so 12300
// becomes 30 0C. The casts are required because braces refuse narrowing to char, and the braces
// keep zero bytes as content.
std::string record(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  return {static_cast<char>(a), static_cast<char>(b),         static_cast<char>(c),
          static_cast<char>(d), static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

std::vector<std::string> texts(const std::vector<records::ServerEndpoint>& endpoints) {
  std::vector<std::string> out;
  for (const auto& e : endpoints) out.push_back(records::address_with_port(e.address, e.query_port));
  return out;
}

TEST(MasterList, DecodesRecordsUpToTheMarker) {
  struct Case {
    std::string reply;
    std::vector<std::string> endpoints;
    std::string message;  // not empty: the failure
  };
  const std::string marker = "\\final\\";
  // Two records whose bytes hold "\final\" across their boundary.
  const std::string tricky = record(1, '\\', 'f', 'i', ('n' << 8) | 'a') + record('l', '\\', 3, 4, 5);
  const Case cases[] = {
      {marker, {}, ""},
      {"\xC0\xA8\x00\x0A\x30\x0C"s + marker, {"192.168.0.10:12300"}, ""},
      {record(0, 0, 0, 0, 1) + record(255, 255, 255, 255, 65535) + record(0, 0, 0, 0, 1) + marker,
       {"0.0.0.0:1", "255.255.255.255:65535", "0.0.0.0:1"},
       ""},
      {record(10, 0, 0, 1, 1) + marker + "garbage\\final\\" + record(1, 1, 1, 1, 0), {"10.0.0.1:1"}, ""},
      {tricky + marker, {"1.92.102.105:28257", "108.92.3.4:5"}, ""},
      {"", {}, "master reply has no final marker"},
      {"\\final", {}, "master reply has no final marker"},
      {record(1, 2, 3, 4, 5), {}, "master reply has no final marker"},
      {"12345" + marker, {}, "master reply body has 5 bytes; expected a multiple of 6"},
      {record(1, 2, 3, 4, 5) + record(6, 7, 8, 9, 0) + marker, {}, "master reply contains query port zero"},
  };
  for (const auto& c : cases) {
    auto list = decode_master_list(c.reply);
    if (c.message.empty()) {
      ASSERT_TRUE(list) << list.error().message();
      EXPECT_EQ(texts(*list), c.endpoints);
    } else {
      ASSERT_FALSE(list);
      EXPECT_EQ(list.error().message(), c.message);
    }
  }
}

// In the tricky bytes the marker's text starts at offset 1, inside the first record, so it is
// data. Cutting there would lose both servers; the real end is at 12, after two whole records.
TEST(MasterList, MarkerCountsOnlyAtRecordBoundaries) {
  const std::string tricky = record(1, '\\', 'f', 'i', ('n' << 8) | 'a') + record('l', '\\', 3, 4, 5);
  EXPECT_EQ(find_final_marker(tricky), std::nullopt);
  EXPECT_EQ(find_final_marker(tricky + "\\final\\"), 12u);
  // Boundaries are counted from the start of the reply, not from the offset given: a search from 7
  // goes on to 12.
  EXPECT_EQ(find_final_marker(tricky + "\\final\\", 7), 12u);
  EXPECT_EQ(find_final_marker("\\final\\", 1), std::nullopt);
}

}  // namespace
}  // namespace core::discovery

namespace core::discovery {
namespace {

// A master that will not list answers with a text of its own: the words
// are its, and no byte of it is an address, whatever its length.
TEST(MasterMessage, ATextReplyIsTheMastersOwnWords) {
  struct Case {
    std::string reply;
    std::optional<std::string> words;  // nothing: not a message
    bool key_refused = false;
  };
  const std::string captured = tests::real_server_reply("master-refusal-wrong-key.bin");
  const std::string refusal = "You failed to authenticate. See 333networks.com for more info.";
  // Bodies of 66 and 72 bytes, whole records' worth.
  const std::string sixty_six = "\\echo\\" + std::string(60, 'x');
  const std::string seventy_two = "\\error\\Too busy" + std::string(57, '.');
  // Control characters are dropped, Latin-1 becomes UTF-8, and long words are cut to 200
  // characters plus an ellipsis. The record starting with 92 begins with a backslash byte, yet
  // must still count as an address.
  const Case cases[] = {
      {captured, refusal, true},
      {sixty_six + "\\final\\", std::string(60, 'x'), false},
      {seventy_two + "\\final\\", "Too busy" + std::string(57, '.'), false},
      {"\\echo\\Validation failed\\final\\", "Validation failed", true},
      {"\\echo\\Bad \x01key\xE9\\final\\", "Bad key\u00E9", false},
      {"\\status\\down\\final\\", "\\status\\down", false},  // no echo or error: the body as it stands
      {"\\echo\\cut short", "cut short", false},             // the connection closed before the marker
      {"\\echo\\" + std::string(300, 'y') + "\\final\\", std::string(200, 'y') + "\u2026", false},
      {"\\final\\", std::nullopt},
      {"\\\\echo\\x\\final\\", std::nullopt},
      {"\\a b\\c\\final\\", std::nullopt},
      {record(92, 0, 0, 1, 12300) + "\\final\\", std::nullopt},
      {"\xC0\xA8\x00\x0A\x30\x0C\\final\\"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto message = read_master_message(c.reply);
    ASSERT_EQ(message.has_value(), c.words.has_value());
    // A missing message was the expected result here, as the assertion above has shown, so there
    // are no words to compare.
    if (!message) continue;
    EXPECT_EQ(message->words, *c.words);
    EXPECT_EQ(message->key_refused, c.key_refused);
  }
  // 68 is not a multiple of 6, so this marker lies off the record boundaries and a boundary search
  // would not stop at it.
  EXPECT_EQ(captured.find("\\final\\"), 68u);
}

}  // namespace
}  // namespace core::discovery
