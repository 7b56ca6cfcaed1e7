// Whether the applications menu holds the program's desktop entry: under the
// data home or one of the data folders, as the desktop looks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tray/applications_menu.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::services_test {
namespace {

namespace fs = std::filesystem;
using tray::applications_menu_has;

constexpr const char* id = "org.quillmar.launcher";

void put_entry(const fs::path& share) {
  fs::create_directories(share / "applications");
  std::ofstream(share / "applications" / (std::string(id) + ".desktop")) << "[Desktop Entry]\n";
}

TEST(ApplicationsMenu, FindsTheEntryWhereTheDesktopLooks) {
  fakes::TempFolder temp;
  const fs::path home = temp.path() / "home-share";
  const fs::path system = temp.path() / "system";
  const fs::path other = temp.path() / "other";
  fs::create_directories(home);
  fs::create_directories(other / "applications");
  const std::string dirs = other.string() + ":" + system.string();

  EXPECT_FALSE(applications_menu_has(id, home, dirs));
  put_entry(system);
  EXPECT_TRUE(applications_menu_has(id, home, dirs));
  // A relative folder is none of the desktop's; an empty list means the
  // default folders, and a folder not named is not looked at.
  EXPECT_FALSE(applications_menu_has(id, home, "relative/share:" + other.string()));
  EXPECT_FALSE(applications_menu_has(id, home, other.string()));
  EXPECT_FALSE(applications_menu_has("org.other.program", home, dirs));
  // A folder named like the entry is no entry.
  fs::create_directories(other / "applications" / (std::string(id) + ".desktop"));
  EXPECT_FALSE(applications_menu_has(id, home, other.string()));

  put_entry(home);
  EXPECT_TRUE(applications_menu_has(id, home, other.string()));
  EXPECT_TRUE(applications_menu_has(id, home, std::nullopt));
  EXPECT_FALSE(applications_menu_has(id, "relative", other.string()));
}

}  // namespace
}  // namespace app::services_test
