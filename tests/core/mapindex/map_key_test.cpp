/*
 * Checks how a map name becomes its look-up key, and which package entries count as maps. Two
 * tests read their cases from JSON files under tests/data; the others hold theirs in tables.
 * key_of() reduces a key to an optional string, so that "no key" can be compared like any other
 * result. The last test ties the halves together: the name taken from an entry must normalize to
 * that entry's key.
 */
#include "core/mapindex/map_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "records/json/json.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::mapindex {
namespace {

// Built from a path fixed at compile time, so the tests do not depend on the working directory.
const std::filesystem::path data_folder = std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/data";

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; on
// failure the caller receives an empty Value.
records::json::Value read_json(const char* name) {
  auto value = records::json::parse(fakes::read_file(data_folder / name));
  EXPECT_TRUE(value) << name;
  return value ? *value : records::json::Value{};
}

// Encodes one to three bytes, which is right for code points below 0x10000. U+00A0 becomes C2 A0
// and U+3000 becomes E3 80 80.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::optional<std::string> key_of(std::string_view name) {
  auto key = normalize_map_key(name);
  if (!key) return std::nullopt;
  return key->value;
}

TEST(MapKey, SharedCasesWithTheInterface) {
  const auto doc = read_json("map-keys.json");
  const auto* cases = doc.find("cases");
  ASSERT_TRUE(cases && cases->is_array());
  // An empty list would otherwise let the loop pass without checking anything.
  ASSERT_FALSE(cases->as_array().empty());
  for (const auto& c : cases->as_array()) {
    // A case is a pair: the input, then the expected key, or null where there is none.
    const auto& input = c.as_array().at(0).as_string();
    const auto& expected = c.as_array().at(1);
    if (expected.is_null())
      EXPECT_EQ(key_of(input), std::nullopt) << input;
    else
      EXPECT_EQ(key_of(input), expected.as_string()) << input;
  }
}

TEST(MapKey, TrimsExactlyTheSharedWhiteSpace) {
  const auto doc = read_json("white-space.json");
  const auto code_point = [](const records::json::Value& v) {
    // The file stores code points as hexadecimal strings, hence base 16.
    return static_cast<char32_t>(std::stoul(v.as_string(), nullptr, 16));
  };
  for (const auto& v : doc.find("white_space")->as_array()) {
    const auto space = utf8(code_point(v));
    EXPECT_TRUE(is_white_space(code_point(v))) << v.as_string();
    // Trimming happens at both ends, and the capitals show that lower-casing still applies.
    EXPECT_EQ(key_of(space + "DM/x" + space), "dm/x") << v.as_string();
    EXPECT_EQ(key_of(space + space), std::nullopt) << v.as_string();
  }
  for (const auto& v : doc.find("not_white_space")->as_array()) {
    const auto other = utf8(code_point(v));
    EXPECT_FALSE(is_white_space(code_point(v))) << v.as_string();
    EXPECT_EQ(key_of(other + "x" + other), other + "x" + other) << v.as_string();
  }
}

TEST(MapKey, Normalisation) {
  // Blanks go first, then one leading "maps/" and one ".bsp" in any case: "maps/maps/x.bsp" keeps
  // its second "maps/" and gives "maps/x". If nothing is left, there is no key. The last literal
  // is split after \xff because the d that follows would be read as another hex digit.
  const struct {
    std::string_view input;
    std::optional<std::string> key;
  } cases[] = {
      {"  Maps\\DM\\MoHDM1.BSP\t", "dm/mohdm1"},
      {"maps/", std::nullopt},
      {".bsp", std::nullopt},
      {"maps/maps/x.bsp", "maps/x"},
      {"x.BSP", "x"},
      {"mohdm1", "mohdm1"},
      {" \n ", std::nullopt},
      {"maps/.bsp", std::nullopt},
      {"\xff"
       "dm\xff",
       "\xff"
       "dm\xff"},  // bytes that do not decode are kept
  };
  for (const auto& c : cases) EXPECT_EQ(key_of(c.input), c.key) << c.input;
}

// Stricter than normalize_map_key(): an entry needs both "maps/" and ".bsp", and its remaining
// name must survive normalizing unchanged but for case. "maps/x.bsp.bsp" leaves "x.bsp", whose key
// is "x", so it is refused. "m /foo" passes because its blank is not at an end.
TEST(MapKey, MapEntries) {
  const struct {
    std::string_view entry;
    std::optional<std::string> key;
    // Keeps the entry's letter case, with slashes turned forward; only the key is lower-cased.
    std::string name;
  } cases[] = {
      {"MAPS\\DM\\MoHDM1.BSP", "dm/mohdm1", "DM/MoHDM1"},
      {"maps/sub/x.bsp", "sub/x", "sub/x"},
      {"textures/maps/x.bsp", std::nullopt, ""},
      {"maps/x.bsp.bak", std::nullopt, ""},
      {"maps/.bsp", std::nullopt, ""},
      {"maps/x.pk3", std::nullopt, ""},
      {"mapsx.bsp", std::nullopt, ""},
      {"  ", std::nullopt, ""},
      // A name that is not its own key would be looked up as another map.
      {"maps/maps/x.bsp", std::nullopt, ""},
      {"maps/ m/foo.bsp", std::nullopt, ""},
      {"maps/dm/x .bsp", std::nullopt, ""},
      {"maps/x.bsp.bsp", std::nullopt, ""},
      {"maps/MAPS/x.BSP", std::nullopt, ""},
      {"maps/m /foo.bsp", "m /foo", "m /foo"},
      {"maps/dm/maps/x.bsp", "dm/maps/x", "dm/maps/x"},
  };
  for (const auto& c : cases) {
    const auto entry = map_entry_key(c.entry);
    ASSERT_EQ(entry.has_value(), c.key.has_value()) << c.entry;
    if (!entry) continue;
    EXPECT_EQ(entry->key.value, *c.key) << c.entry;
    EXPECT_EQ(entry->name, c.name) << c.entry;
    // This rule is what lets a map be found again by the name shown for it.
    EXPECT_EQ(normalize_map_key(entry->name), entry->key) << c.entry;
  }
}

}  // namespace
}  // namespace core::mapindex
