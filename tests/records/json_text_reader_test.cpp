// The text reader: syntax failures with their positions, record failures,
// the nesting limit and unknown keys.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace records {
namespace {

namespace json = records::json;

// A list file: "v" first, then the servers.
struct ListFile {
  std::uint32_t v = 0;
  std::vector<std::string> servers;
};
// Lists the names and members the reader works from. Their order matters beyond output: it is also
// the order of the array form, so [1,["a"]] fills v and then servers.
constexpr auto json_shape(json::Of<ListFile>) {
  return json::record<ListFile>("ListFile", json::field("v", &ListFile::v), json::field("servers", &ListFile::servers));
}

// A record holding any JSON value, for the nesting limit.
struct Holder {
  // Takes any JSON, so the depth of the input is limited by the reader and not by the shape of the
  // record.
  json::Value deep;
};
constexpr auto json_shape(json::Of<Holder>) {
  return json::record<Holder>("Holder", json::field("deep", &Holder::deep));
}

// A record with a defaulted field, for the array form.
struct Receipt {
  std::string version;
  std::uint16_t format = 7;
};
// Only format may be left out, and it then keeps the member's initial 7. A missing version is
// still an error.
constexpr auto json_shape(json::Of<Receipt>) {
  return json::record<Receipt>("Receipt", json::field("version", &Receipt::version),
                               json::field("format", &Receipt::format).defaulted());
}

// A page count named as a machine-word size.
struct Page {
  std::uint64_t total = 0;
};
// usize() changes the type name in error texts; the whole unsigned 64-bit range is still read.
constexpr auto json_shape(json::Of<Page>) {
  return json::record<Page>("Page", json::field("totalElements", &Page::total).usize());
}

// A write-only field ahead of the fields that are read.
struct Stamped {
  std::string written_at;
  std::string name;
  std::optional<std::uint32_t> count;
};
// The write-only field comes first on purpose: the fields behind it must still be matched to their
// own names and members when the reader passes over it.
constexpr auto json_shape(json::Of<Stamped>) {
  return json::record<Stamped>("Stamped", json::field("writtenAt", &Stamped::written_at).write_only(),
                               json::field("name", &Stamped::name), json::field("count", &Stamped::count));
}

// Gives "<read>" for a text that was accepted, so an unexpected success appears in the comparison
// as a readable mismatch.
template <class T>
std::string failure(std::string_view text) {
  auto r = json::read_text<T>(text);
  return r ? std::string("<read>") : r.error();
}

// The expected text is a whole message with its place in some tables and only the start of one in
// another.
struct SyntaxCase {
  std::string text;
  std::string expected;
};

// Lines count from one, and the column is the number of bytes taken on that line. An end of input
// reports the last column reached, so the empty text gives column 0 and "[1" column 2. Other
// faults point at the offending character: in "[1 2]" that is the 2, at column 4.
TEST(JsonTextReader, SyntaxFailuresCarryTheirTextAndPlace) {
  const std::vector<SyntaxCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,}", "expected value at line 1 column 4"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\n\"a\":1,\n}", "trailing comma at line 3 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // Reading a json::Value as a record type and calling parse are two ways in, and both must give
    // the same message and place.
    EXPECT_EQ(failure<json::Value>(c.text), c.expected) << c.text;
    auto parsed = json::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.expected) << c.text;
  }
}

TEST(JsonTextReader, StringFaultsNameTheirCause) {
  const std::vector<SyntaxCase> cases = {
      {"\"\xff\"", "invalid unicode code point"},
      {"\"\\uD800\"", "unexpected end of hex escape"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape"},
      {"\"\\u12G4\"", "invalid escape"},
  };
  for (const auto& c : cases) {
    std::string got = failure<json::Value>(c.text);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.text;
    EXPECT_NE(got.find(" at line 1 column "), std::string::npos) << got;
  }
}

TEST(JsonTextReader, StringsDecodeEscapesAndSurrogatePairs) {
  // The raw string keeps the backslashes, so the parser and not the C++ compiler decodes the
  // escapes. The pair d83d, de00 joins into the one code point U+1F600, which takes four bytes in
  // UTF-8; U+00E9 takes two.
  auto v = json::parse(R"(["\u00e9", "\ud83d\ude00", "\"\\\/\b\f\n\r\t"])");
  ASSERT_TRUE(v) << v.error();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "\xC3\xA9");
  EXPECT_EQ(a[1].as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(a[2].as_string(), "\"\\/\b\f\n\r\t");
}

// Walks the edges of the 64-bit ranges: 2^64-1 stays an unsigned integer and one more becomes a
// float, -2^63 stays a signed integer and one less becomes a float.
TEST(JsonTextReader, NumbersKeepTheIntegerAndFloatSplit) {
  auto v =
      json::parse("[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, -0, 5.0]");
  ASSERT_TRUE(v) << v.error();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].kind(), json::Value::Kind::UInt);
  EXPECT_EQ(a[1].kind(), json::Value::Kind::Float);
  EXPECT_EQ(a[2].kind(), json::Value::Kind::Int);
  EXPECT_EQ(a[3].kind(), json::Value::Kind::Float);
  // An integer cannot hold the sign of -0, so it is kept as a float. The 5.0 below is a float
  // because of how it is written, though its value is whole.
  EXPECT_EQ(a[4].kind(), json::Value::Kind::Float);
  EXPECT_EQ(a[5].kind(), json::Value::Kind::Float);
  // Beyond the 64-bit range an integer literal is a float, so an integer
  // field refuses it as a type.
  EXPECT_EQ(failure<ListFile>(R"({"v":18446744073709551616,"servers":[]})"),
            "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 25");
}

// Of two members named b the later one wins, leaving two members and not three. They are stored by
// key and not in the order of the text, which makes the indexes below predictable.
TEST(JsonTextReader, ObjectsKeepSortedKeysAndTheLastDuplicate) {
  auto v = json::parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  const auto& o = v->as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].key, "a");
  EXPECT_EQ(o[1].key, "b");
  EXPECT_EQ(o[1].value, json::Value(3));
}

TEST(JsonTextReader, RecordFailuresInTextCarryTheirPlace) {
  // The column tells when a fault was noticed. A wrong scalar is consumed first, so "1" fails at
  // column 8, its closing quote. A map in place of a list is refused before its brace is taken, at
  // column 17, the colon. A missing field is known only at the closing brace, and a duplicate at
  // the end of the second key.
  const std::vector<SyntaxCase> cases = {
      {R"({"v":1,"v":1,"servers":[]})", "duplicate field `v` at line 1 column 10"},
      {R"({"servers":[]})", "missing field `v` at line 1 column 14"},
      {R"({})", "missing field `v` at line 1 column 2"},
      {R"({"v":2.5,"servers":[]})", "invalid type: floating point `2.5`, expected u32 at line 1 column 8"},
      {R"({"v":-1,"servers":[]})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"v":"1","servers":[]})", "invalid type: string \"1\", expected u32 at line 1 column 8"},
      {R"({"v":1,"servers":{}})", "invalid type: map, expected a sequence at line 1 column 17"},
      {R"({"v":1,"servers":[1]})", "invalid type: integer `1`, expected a string at line 1 column 19"},
      {R"([1])", "invalid length 1, expected struct ListFile with 2 elements at line 1 column 3"},
      {R"([1,[],2])", "trailing characters at line 1 column 7"},
      {R"([1,[],])", "trailing comma at line 1 column 7"},
      {R"("x")", "invalid type: string \"x\", expected struct ListFile at line 1 column 3"},
      {R"({"v":1,"servers":[]} {)", "trailing characters at line 1 column 22"},
      // A fault of the record comes before a later syntax fault.
      {R"({"v":"x","servers":[)", "invalid type: string \"x\", expected u32 at line 1 column 8"},
      // Unknown keys are skipped but must be well-formed.
      {R"({"x":[1 2],"v":1,"servers":[]})", "expected `,` or `]` at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure<ListFile>(c.text), c.expected) << c.text;

  // The unknown key comes first and holds nested arrays and objects, so skipping must stop exactly
  // at its end for v and servers to be read.
  auto ok = json::read_text<ListFile>(R"({"extra":{"deep":[1,{"x":null}]},"v":1,"servers":["a"]})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->v, 1u);
  EXPECT_EQ(ok->servers, std::vector<std::string>{"a"});
}

TEST(JsonTextReader, IntegerNamesFollowTheField) {
  EXPECT_EQ(failure<Page>(R"({"totalElements":-1})"),
            "invalid value: integer `-1`, expected usize at line 1 column 19");
  // 1e2 is a whole number, but an exponent makes it a float, so an integer field refuses it and
  // the message shows it as 100.0.
  EXPECT_EQ(failure<Page>(R"({"totalElements":1e2})"),
            "invalid type: floating point `100.0`, expected usize at line 1 column 20");
  EXPECT_EQ(failure<Page>(R"({"totalElements":"3"})"),
            "invalid type: string \"3\", expected usize at line 1 column 20");
  EXPECT_EQ(json::read_text<Page>(R"({"totalElements":18446744073709551615})")->total, 18446744073709551615ull);
}

// An array may stop early only where the fields left over have defaults: ["1.0"] leaves format at
// 7, while [] lacks the required version. The message then still counts both fields.
TEST(JsonTextReader, ArrayFormTakesDefaultsForMissingTrailingFields) {
  auto r = json::read_text<Receipt>(R"(["1.0"])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->format, 7);
  EXPECT_EQ(failure<Receipt>("[]"), "invalid length 0, expected struct Receipt with 2 elements at line 1 column 2");
  EXPECT_EQ(failure<Receipt>("{}"), "missing field `version` at line 1 column 2");
  auto o = json::read_text<Receipt>(R"({"version":"2"})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->format, 7);
}

TEST(JsonTextReader, FieldsAfterAWriteOnlyFieldAreCheckedAtTheirOwnPlace) {
  auto r = json::read_text<Stamped>(R"({"writtenAt":"ignored","name":"a","count":3})");
  ASSERT_TRUE(r) << r.error();
  // The given text is skipped, not stored, so the member keeps its empty initial value.
  EXPECT_EQ(r->written_at, "");
  EXPECT_EQ(r->name, "a");
  EXPECT_EQ(r->count, 3u);
  auto without_count = json::read_text<Stamped>(R"({"name":"b"})");
  ASSERT_TRUE(without_count) << without_count.error();
  // An absent optional field is no error and needs no defaulted() in the shape.
  EXPECT_EQ(without_count->count, std::nullopt);
  // The write-only field is absent as well, yet the first missing field named is name: it is not
  // demanded on reading.
  EXPECT_EQ(failure<Stamped>(R"({"count":1})"), "missing field `name` at line 1 column 11");
}

// Opens the given number of arrays and closes them again, the innermost being empty.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonTextReader, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  // The top-level object is the first level.
  EXPECT_EQ(failure<Holder>("{\"deep\":" + nested(126) + "}"), "<read>");
  // The object and 127 arrays make 128 levels, one too many. The opening {"deep": takes 8
  // characters, so the bracket that breaks the limit is at column 8 + 127 = 135.
  EXPECT_EQ(failure<Holder>("{\"deep\":" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column " + std::to_string(8 + 127));
  // An unknown key's value is skipped without counting.
  EXPECT_EQ(failure<Holder>("{\"other\":" + nested(400) + ",\"deep\":1}"), "<read>");

  // Without an object around them the arrays alone count: 127 are accepted, and the 128th is
  // refused at its own bracket, column 128.
  EXPECT_TRUE(json::parse(nested(127)));
  auto deep = json::parse(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
  // Far deeper text fails as cleanly, without exhausting the stack.
  EXPECT_FALSE(json::parse(nested(200000)));
  // The record path descends through its own field before reaching the value, so the deep text is
  // tried there as well.
  EXPECT_FALSE(json::read_text<Holder>("{\"deep\":" + nested(200000) + "}"));
}

}  // namespace
}  // namespace records
