#include "app/main/build_settings.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace app::main {
namespace {

// Each name of the table reaches its own member and no other; a name the
// table does not hold is refused, the settings unchanged.
TEST(BuildSettings, EachNameSetsItsMemberAndAnUnknownNameIsRefused) {
  std::set<std::string_view> names;
  for (const SettingField& field : setting_fields()) {
    SCOPED_TRACE(field.name);
    EXPECT_TRUE(names.insert(field.name).second) << "named twice";
    BuildSettings settings = BuildSettings::from_build();
    const BuildSettings before = settings;
    ASSERT_TRUE(settings.set(field.name, "set:" + std::string(field.name)));
    for (const SettingField& other : setting_fields()) {
      EXPECT_EQ(settings.*other.member,
                other.name == field.name ? "set:" + std::string(field.name) : before.*other.member)
          << other.name;
    }
  }
  BuildSettings settings = BuildSettings::from_build();
  settings.master_address = "127.0.0.1:1";
  const auto refused = settings.set("master.adress", "elsewhere");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown setting: master.adress");
  EXPECT_EQ(settings.master_address, "127.0.0.1:1");
  EXPECT_EQ(settings.all().front(), (std::pair<std::string, std::string>{"master.address", "127.0.0.1:1"}));
  EXPECT_EQ(settings.all().size(), setting_fields().size());
}

}  // namespace
}  // namespace app::main
