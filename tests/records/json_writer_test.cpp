// The writers: both layouts, string escaping, number forms, field order,
// optional values and paths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace records {
namespace {

namespace json = records::json;

// The optional size has no omission rule in its shape, so an absent value is written as null,
// unlike the installation_id of Choice.
struct Entry {
  std::string name;
  std::optional<std::uint64_t> size;
  std::vector<std::string> tags;
};
// Taking json::Of<Entry> lets argument-dependent lookup find this overload through the template
// argument, even though it sits in an unnamed namespace.
constexpr auto json_shape(json::Of<Entry>) {
  using json::field;
  // The order of these fields is the order of the written keys, so moving one changes the texts
  // expected below.
  return json::record<Entry>("Entry", field("name", &Entry::name), field("size", &Entry::size),
                             field("tags", &Entry::tags));
}

struct Choice {
  std::optional<std::string> installation_id;
  bool shared = false;
};
constexpr auto json_shape(json::Of<Choice>) {
  using json::field;
  // omit_when_none drops the key along with the value: Choice{std::nullopt, false} gives
  // {"shared":false}. Without it the key would stay, with null as its value.
  return json::record<Choice>("Choice", field("installation_id", &Choice::installation_id).omit_when_none(),
                              field("shared", &Choice::shared));
}

struct Stored {
  std::filesystem::path path;
};
constexpr auto json_shape(json::Of<Stored>) {
  return json::record<Stored>("Stored", json::field("path", &Stored::path));
}

struct Copying {
  std::uint32_t done = 0;
};
struct Verifying {};
using Phase = std::variant<Verifying, Copying>;
constexpr auto json_shape(json::Of<Phase>) {
  // The second argument is the key that holds the tag, and each variant starts with its tag text.
  // Copying{3} contributes "phase":"copying","done":3, the tag ahead of the variant's own fields.
  return json::tagged_enum<Phase>("Phase", "phase", json::variant<Verifying>("verifying", "Verifying"),
                                  json::variant<Copying>("copying", "Copying", json::field("done", &Copying::done)));
}

// A record carrying a tagged enumeration inline, after its own fields.
struct Progress {
  std::string id;
  Phase phase;
};
constexpr auto json_shape(json::Of<Progress>) {
  using json::field;
  // flatten puts the tag and the variant's fields straight into the outer object instead of
  // nesting them. They then share one object with id, so a variant field must not reuse that key.
  return json::record<Progress>("Progress", field("id", &Progress::id), field("phase", &Progress::phase).flatten());
}

TEST(JsonWriter, NumberForms) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows pin where the notation changes: 0.00001 stays plain but 0.000001 becomes 1e-6, and
  // 1e15 stays plain but 1e16 does not. Whole numbers in plain form keep ".0", negative zero keeps
  // its sign, and infinity and NaN become null because JSON has no number for them.
  const Case cases[] = {
      {5.0, "5.0"},
      {4.0, "4.0"},
      {3.75, "3.75"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {123456789012.5, "123456789012.5"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::number_text(c.value), c.text) << c.value;
  // Every form reads back to the same value.
  for (double d : {0.1, 1.0 / 3.0, 2.5e-300, 1.7976931348623157e308, 4.9e-324, 123.456e20}) {
    auto back = json::parse(json::number_text(d));
    ASSERT_TRUE(back);
    // The comparison is exact, with no tolerance, so the text must carry enough digits to restore
    // the same double. The inputs include the largest finite double and the smallest subnormal
    // one.
    EXPECT_EQ(back->as_double(), d);
  }
}

TEST(JsonWriter, StringEscaping) {
  json::Value v(std::string("q\"b\\\b\t\n\f\r\x01\x1f/\x7f\xC3\xA9"));
  EXPECT_EQ(json::write_compact(v).value(), "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xC3\xA9\"");
  // \u00e9 read from text is written back as the raw character.
  EXPECT_EQ(json::write_compact(json::parse(R"("\u00e9")").value()).value(), "\"\xC3\xA9\"");
}

// Short plain text is written in one piece, the rest character by character:
// the same bytes either way, whatever the length and wherever the escape.
TEST(JsonWriter, KeysAndStringsOfAnyLengthAreWrittenAlike) {
  for (std::size_t length : {0, 1, 2, 95, 96, 97, 98, 200}) {
    // Parentheses matter here: braces would select the initializer-list constructor and try to
    // make a string from two characters.
    const std::string plain(length, 'a');
    for (const auto& [text, written] :
         {std::pair{plain, plain}, std::pair{plain + "\"", plain + "\\\""}, std::pair{"\n" + plain, "\\n" + plain},
          std::pair{plain + "\\" + plain, plain + "\\\\" + plain}}) {
      json::Value object = json::Value::object();
      object.as_object().push_back({"k", json::Value(text)});
      // The same text serves as a key too, so keys and values must be escaped alike. Being made of
      // the letter a and escapes, it cannot collide with "k".
      object.as_object().push_back({text, json::Value(true)});
      EXPECT_EQ(json::write_compact(object).value(), "{\"k\":\"" + written + "\",\"" + written + "\":true}") << length;
      EXPECT_EQ(json::write_pretty(object).value(), "{\n  \"k\": \"" + written + "\",\n  \"" + written + "\": true\n}")
          << length;
    }
  }
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
  // The input keys are out of order on purpose: v, servers, a, s come out as a, s, servers, v. The
  // sorting belongs to parsing, since the test above gets its pushed members back in push order.
  auto v = json::parse(R"({"v":1,"servers":[],"a":{"b":[1,{"c":null}],"e":{}},"s":"x"})").value();
  EXPECT_EQ(json::write_compact(v).value(), R"({"a":{"b":[1,{"c":null}],"e":{}},"s":"x","servers":[],"v":1})");
  EXPECT_EQ(json::write_pretty(v).value(),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {\n"
            "        \"c\": null\n"
            "      }\n"
            "    ],\n"
            "    \"e\": {}\n"
            "  },\n"
            "  \"s\": \"x\",\n"
            "  \"servers\": [],\n"
            "  \"v\": 1\n"
            "}");
  EXPECT_EQ(json::write_pretty(json::Value::object()).value(), "{}");
}

TEST(JsonWriter, PrettyFieldsAssembleATopLevelObject) {
  // This drives the writer by hand: key comes just before its value, each begin has its end, and
  // take follows the last end. The separators and indentation come from the writer.
  json::Writer w(json::Layout::Pretty);
  w.begin_object();
  json::pretty_field_format_version(w, 1);
  json::pretty_field_str(w, "name", "Server \"1\"");
  // This is the largest unsigned 64-bit value; going through a double would change its last
  // digits.
  json::pretty_field_u64(w, "installed_at", 18446744073709551615ull);
  w.key("servers");
  w.begin_array();
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\n  \"v\": 1,\n  \"name\": \"Server \\\"1\\\"\",\n  \"installed_at\": 18446744073709551615,\n"
            "  \"servers\": []\n}");
}

TEST(JsonWriter, RecordsKeepDeclarationOrderAndWriteAbsentAsNull) {
  Entry e{"b.pk3", std::nullopt, {"x"}};
  EXPECT_EQ(json::write_compact(e).value(), R"({"name":"b.pk3","size":null,"tags":["x"]})");
  EXPECT_EQ(json::write_pretty(Entry{"a", 5, {}}).value(), "{\n  \"name\": \"a\",\n  \"size\": 5,\n  \"tags\": []\n}");
  EXPECT_EQ(json::write_compact(Choice{std::nullopt, false}).value(), R"({"shared":false})");
  EXPECT_EQ(json::write_compact(Choice{"id", true}).value(), R"({"installation_id":"id","shared":true})");
  EXPECT_EQ(json::write_compact(Progress{"p", Copying{3}}).value(), R"({"id":"p","phase":"copying","done":3})");
  EXPECT_EQ(json::write_compact(Progress{"p", Verifying{}}).value(), R"({"id":"p","phase":"verifying"})");
  EXPECT_EQ(json::write_compact(Phase{Verifying{}}).value(), R"({"phase":"verifying"})");
  // The to_value form lists members by key.
  EXPECT_EQ(json::write_compact(json::to_value(e).value()).value(), R"({"name":"b.pk3","size":null,"tags":["x"]})");
}

TEST(JsonWriter, PathsMustBeUtf8) {
  EXPECT_EQ(json::write_compact(Stored{"/games/mohaa"}).value(), R"({"path":"/games/mohaa"})");
  // The byte 0xff never occurs in valid UTF-8. The failure comes back as an error in the result,
  // not as replacement characters in the text.
  auto bad = json::write_compact(Stored{std::filesystem::path(std::string("/games/\xff"))});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(json::valid_utf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(json::valid_utf8("\xED\xA0\x80"));  // surrogate
  // These bytes would encode U+110000, one past the last Unicode code point.
  EXPECT_FALSE(json::valid_utf8("\xF4\x90\x80\x80"));
  EXPECT_TRUE(json::valid_utf8("\xF0\x9F\x98\x80 \xC3\xA9"));
}

TEST(JsonWriter, SecureWipeClearsTheBuffer) {
  std::string secret = "hunter2-and-a-longer-password-than-sso";
  const char* data = secret.data();
  // Pointer and capacity are taken before the wipe, so the loop can check the whole buffer and not
  // just the 38 characters that were in use.
  const auto capacity = secret.capacity();
  json::secure_wipe(secret);
  EXPECT_TRUE(secret.empty());
  // An unchanged pointer shows that the string kept its buffer, so the loop below reads the memory
  // that held the secret.
  EXPECT_EQ(secret.data(), data);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(data[i], '\0');
}

}  // namespace
}  // namespace records
