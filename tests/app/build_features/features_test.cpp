/*
 * Checks how features_of turns build settings into three on/off answers. Each case fills the
 * settings, blanks one of them and compares the whole compact JSON, so a switch that wrongly
 * follows another setting shows up too.
 */
#include "app/build_features/features.hpp"

#include <gtest/gtest.h>

#include "records/json/json.hpp"

namespace app::build_features {
namespace {

// Each feature by the setting it needs: empty or blank switches it off,
// whatever the others hold.
TEST(BuildFeatures, EachSettingSwitchesItsOwnFeature) {
  // The last row is the control: hosts.mohdb resembles the catalogue's setting, yet blanking it
  // leaves all three features on.
  const struct {
    const char* setting;
    const char* value;
    const char* answer;
  } cases[] = {
      {"hosts.mohdb_api", "", R"({"catalogue":false,"presence":true,"self_update":true})"},
      {"hosts.mohdb_api", " \t", R"({"catalogue":false,"presence":true,"self_update":true})"},
      {"discord.client_id", "", R"({"catalogue":true,"presence":false,"self_update":true})"},
      {"update.pubkey", "  ", R"({"catalogue":true,"presence":true,"self_update":false})"},
      {"hosts.mohdb", "", R"({"catalogue":true,"presence":true,"self_update":true})"},
  };
  for (const auto& c : cases) {
    auto settings = main::BuildSettings::from_build();
    ASSERT_TRUE(settings.set("hosts.mohdb_api", "https://api.example.test"));
    ASSERT_TRUE(settings.set("discord.client_id", "1234567890123456789"));
    ASSERT_TRUE(settings.set("update.pubkey", "key"));
    // Set last, so it overwrites the value given just above.
    ASSERT_TRUE(settings.set(c.setting, c.value));
    EXPECT_EQ(*records::json::write_compact(features_of(settings)), c.answer) << c.setting;
  }
}

}  // namespace
}  // namespace app::build_features
