// Game folder discovery on a prefix made by Wine itself: wineboot makes it,
// Wine's own "reg" writes the entries (one through the 32-bit view), and
// the wine server writes the registry files when it ends. Slow (wineboot),
// so it runs as a test of its own with a generous bound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/install/discovery.hpp"
#include "core/install/wine_source.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using core::install::RegistryKeySnapshot;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct WineRun {
  fakes::TempFolder home;
  fs::path prefix = home / ".wine";
  fs::path log = home / "wine.log";

  // Makes the prefix with the given values through the shared script, which
  // judges it by what Wine wrote; its exit status.
  int make(const std::vector<std::string>& values) const {
    std::string line = "cd " + quoted(home.path().string()) + " && HOME=" + quoted(home.path().string()) + " sh " +
                       quoted(QUILLMAR_WINE_MAKE_PREFIX) + " " + quoted(prefix.string()) + " " + quoted(log.string());
    for (const auto& value : values) line += " " + quoted(value);
    line += " 2>>" + quoted(log.string());
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return fakes::read_file(log); }
};

TEST(WineRealPrefix, TheStoreScanReadsWhatWineWrote) {
  if (std::system("command -v wine >/dev/null 2>&1 && command -v wineboot >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Wine is not installed (Debian packages wine and wine64)";
  }
  WineRun wine;
  const std::string uninstall = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MOHAA";
  ASSERT_EQ(wine.make({uninstall, "DisplayName", "REG_SZ", "Medal of Honor Allied Assault", "32",  //
                       uninstall, "InstallLocation", "REG_SZ", "C:\\Games\\MOHAA\\", "32",         //
                       "HKCU\\Software\\Electronic Arts\\EA Games\\Medal of Honor Allied Assault", "Install Dir",
                       "REG_EXPAND_SZ", "D:\\EA\\MOHAA", "-"}),
            0)
      << wine.output();

  core::install::WineRegistrySource source(wine.prefix);
  auto snapshots = core::install::scan_store_registry(source);
  ASSERT_TRUE(snapshots) << snapshots.error().text() << ": " << snapshots.error().source;
  const auto entry = std::find_if(snapshots->begin(), snapshots->end(), [](const RegistryKeySnapshot& s) {
    return s.path == "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MOHAA";
  });
  ASSERT_NE(entry, snapshots->end());
  EXPECT_EQ(entry->values.at("InstallLocation"), "C:\\Games\\MOHAA\\");
  // Written through the 32-bit view: the 64-bit view does not see it.
  EXPECT_EQ(std::count_if(snapshots->begin(), snapshots->end(),
                          [&entry](const RegistryKeySnapshot& s) { return s.path == entry->path; }),
            1);
  host::wine::PrefixRegistry registry(wine.prefix, {std::string(core::install::uninstall_key)});
  ASSERT_TRUE(registry.hive(host::wine::RegistryRoot::LocalMachine));
  EXPECT_EQ((*registry.hive(host::wine::RegistryRoot::LocalMachine))->arch(), host::wine::RegistryArch::Win64);

  const auto folders = core::install::registry_folders(*snapshots);
  // The user root has one key for both views: its entry stands twice.
  EXPECT_EQ(folders, (std::vector<std::string>{"C:\\Games\\MOHAA", "D:\\EA\\MOHAA", "D:\\EA\\MOHAA"}));
  fs::create_directories(wine.prefix / "drive_c/games/mohaa");
  const auto candidates = core::install::discovery_candidates({wine.prefix}, wine.home.path(), {});
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(fs::canonical(candidates.front()), fs::canonical(wine.prefix / "drive_c/games/mohaa"));
}

}  // namespace
