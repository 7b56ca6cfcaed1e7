/*
 * Checks how folders that may hold the game are found, from registry entries and from well-known
 * folder names. scan_store_registry reads keys through a RegistrySource into snapshots, and the
 * matching functions draw folders out of them. discovery_candidates does this for the registry of
 * each Wine prefix, then adds the known names under the search roots. FakeRegistry stands in for
 * the registry, and temporary folders stand in for prefixes and home.
 */
#include "core/install/discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/install/wine_source.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

using core::install::RegistryError;
using core::install::RegistryKeySnapshot;
using core::install::RegistryRoot;
using core::install::RegistrySource;
using core::install::RegistryView;
namespace fs = std::filesystem;

RegistryKeySnapshot snapshot(std::string path, std::map<std::string, std::string> values) {
  return {std::move(path), std::move(values)};
}

// Ends in a backslash, as does the next one, so a subkey name can follow directly. The GOG path is
// a complete key without one.
const std::string uninstall = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string ea = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Electronic Arts\\EA Games\\";
const std::string gog = "HKEY_LOCAL_MACHINE\\SOFTWARE\\GOG.com\\Games\\1441704920";

TEST(Discovery, UninstallAndEaEntriesNameTheirFolder) {
  struct Case {
    RegistryKeySnapshot entry;
    std::optional<std::string> folder;
  };
  // Names match without regard to case, but "Medal of Honor" alone is not enough, as the Airborne
  // entry shows. Slashes of either kind are cut from the end of the folder: "C:\MOHAA/" gives
  // "C:\MOHAA".
  const Case cases[] = {
      {snapshot(uninstall + "{GUID}", {{"DisplayName", "Medal of Honor Allied Assault War Chest"},
                                       {"InstallLocation", "D:\\Games\\MOHAA\\\\"}}),
       "D:\\Games\\MOHAA"},
      {snapshot(uninstall + "{GUID}", {{"DisplayName", "Medal of Honor Airborne"}, {"InstallLocation", "D:\\A"}}),
       std::nullopt},
      // Named by the subkey when there is no DisplayName; value names in any case.
      {snapshot(uninstall + "Medal of Honor Allied Assault", {{"installlocation", "C:\\MOHAA/"}}), "C:\\MOHAA"},
      // An EA entry through "Install Dir" only, an uninstall entry never through it.
      {snapshot(ea + "Medal of Honor Allied Assault", {{"Install Dir", "C:\\EA\\MOHAA"}, {"InstallLocation", "X:\\"}}),
       "C:\\EA\\MOHAA"},
      {snapshot(ea + "Medal of Honor Allied Assault", {{"InstallLocation", "C:\\EA\\MOHAA"}}), std::nullopt},
      {snapshot(uninstall + "Medal of Honor Allied Assault", {{"Install Dir", "C:\\EA\\MOHAA"}}), std::nullopt},
      // A trailing space is kept; a blank value is nothing.
      {snapshot(uninstall + "x", {{"DisplayName", "MEDAL OF HONOR war chest"}, {"InstallLocation", "C:\\M "}}),
       "C:\\M "},
      {snapshot(uninstall + "x", {{"DisplayName", "Medal of Honor Allied Assault"}, {"InstallLocation", "  "}}),
       std::nullopt},
      {snapshot("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Medal of Honor Allied Assault", {{"InstallLocation", "C:\\M"}}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::install::match_uninstall_entry(c.entry), c.folder) << c.entry.path;
  }
}

TEST(Discovery, TheGogKeyNamesItsTrimmedPath) {
  EXPECT_EQ(core::install::gog_install_key({snapshot(gog, {{"PATH", "  E:\\GOG Games\\MOHAA\\  "}})}),
            "E:\\GOG Games\\MOHAA");
  EXPECT_EQ(core::install::gog_install_key({snapshot(gog, {{"path", "   "}})}), std::nullopt);
  // A path of nothing but backslashes is still a value and gives an empty folder, whereas a blank
  // one above gives none.
  EXPECT_EQ(core::install::gog_install_key({snapshot(gog, {{"path", "\\\\"}})}), "");
  // The key has to match whole; one more digit makes it another game's key.
  EXPECT_EQ(core::install::gog_install_key({snapshot(gog + "0", {{"path", "E:\\x"}})}), std::nullopt);
  // Entries first, the GOG folder after them.
  EXPECT_EQ(core::install::registry_folders(
                {snapshot(gog, {{"path", "E:\\GOG"}}),
                 snapshot(uninstall + "Medal of Honor Allied Assault", {{"InstallLocation", "C:\\A"}}),
                 snapshot(uninstall + "Medal of Honor Allied Assault", {{"InstallLocation", "C:\\A"}})}),
            (std::vector<std::string>{"C:\\A", "C:\\A", "E:\\GOG"}));
}

TEST(Discovery, PathEqualityIsComponentWise) {
  // The drive letter is compared without case, the rest with it, as the third check shows. Either
  // slash separates components, and doubled or trailing ones count for nothing.
  EXPECT_TRUE(core::install::paths_equal("C:\\Program Files", "c:/Program Files/"));
  EXPECT_TRUE(core::install::paths_equal("C:\\\\a\\\\b", "C:/a/b"));
  EXPECT_FALSE(core::install::paths_equal("C:\\program files", "C:\\Program Files"));
  // A leading slash is part of the path, so a rooted one never equals a relative one.
  EXPECT_FALSE(core::install::paths_equal("\\a", "a"));
  EXPECT_TRUE(core::install::paths_equal("/home/p//Games/", "/home/p/Games"));
}

// A registry held in memory; a key can be made to fail.
class FakeRegistry final : public RegistrySource {
 public:
  std::map<std::string, Key> keys;  // "<root>|<view>|<path>"
  // Compared with the path alone, so the key fails under whichever root and view is asked first.
  std::string failing;
  std::vector<std::string> opened;

  // The tests fill `keys` through the same function that open looks up with, so the two spellings
  // cannot drift apart.
  static std::string at(RegistryRoot root, RegistryView view, std::string_view path) {
    return std::to_string(static_cast<int>(root)) + "|" + std::to_string(static_cast<int>(view)) + "|" +
           std::string(path);
  }
  records::Result<std::optional<Key>, RegistryError> open(RegistryRoot root, RegistryView view,
                                                          std::string_view path) override {
    // Noted before the outcome is known, so absent and failing keys count as opened too.
    opened.push_back(at(root, view, path));
    if (path == failing) return records::Err{RegistryError{std::string(path), "access denied"}};
    auto it = keys.find(at(root, view, path));
    // An absent key is an ordinary answer, an empty optional; only `failing` makes an error.
    if (it == keys.end()) return std::optional<Key>();
    return std::optional<Key>(it->second);
  }
};

TEST(Discovery, TheScanReadsBothRootsAndViewsThenGogAndStopsAtAFailure) {
  FakeRegistry registry;
  const std::string un = std::string(core::install::uninstall_key);
  for (const auto view : {RegistryView::Bits64, RegistryView::Bits32}) {
    registry.keys[FakeRegistry::at(RegistryRoot::LocalMachine, view, un)] = {{"MOHAA"}, {}};
    // The subkey "ignored" is listed only to tempt the scan. Following it would add to `opened`
    // and break the count below.
    registry.keys[FakeRegistry::at(RegistryRoot::LocalMachine, view, un + "\\MOHAA")] = {
        {"ignored"}, {{"InstallLocation", "C:\\MOHAA"}}};
  }
  registry
      .keys[FakeRegistry::at(RegistryRoot::LocalMachine, RegistryView::Bits32, std::string(core::install::gog_key))] = {
      {}, {{"path", "E:\\GOG"}}};
  auto scanned = core::install::scan_store_registry(registry);
  ASSERT_TRUE(scanned);
  // The path starts with the name of the root but says nothing of the view, which is why both
  // views give equal snapshots.
  const auto entry = snapshot(uninstall + "MOHAA", {{"InstallLocation", "C:\\MOHAA"}});
  // The same entry seen in both views stands twice.
  EXPECT_EQ(*scanned, (std::vector<RegistryKeySnapshot>{entry, entry, snapshot(gog, {{"path", "E:\\GOG"}})}));
  EXPECT_EQ(registry.opened.size(), 11u);  // 8 lists, 2 entries, the GOG key; never a sub-subkey

  // One unreadable entry fails the whole scan: the caller gets the error with the key's path, and
  // no list of what was read before.
  registry.failing = un + "\\MOHAA";
  auto failed = core::install::scan_store_registry(registry);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "could not read registry key " + un + "\\MOHAA");
}

// The opening lines of a registry file as Wine writes it; make_prefix sets them before the keys of
// each test.
const char* const header = "WINE REGISTRY Version 2\n#arch=win64\n";

// A prefix whose registry names a game folder inside it, and a game there.
void make_prefix(const fakes::TempFolder& home, const std::string& where, const std::string& system_reg) {
  home.folder(where + "/drive_c/Program Files");
  home.write(where + "/system.reg", std::string(header) + system_reg);
}

// Makes the folder together with its `main`. The other game folders below are made without one and
// are expected all the same, so a candidate is not yet a proven game.
void make_game(const fakes::TempFolder& home, const std::string& where) { home.folder(where + "/main"); }

TEST(Discovery, CandidatesComeFromEachPrefixRegistryThenTheFolderNames) {
  fakes::TempFolder home;
  // A backslash is escaped once for the registry file and again for C++, so four here are one in
  // the key. The location read is "C:\games\mohaa\", while the folder on disk is Games/MOHAA.
  make_prefix(home, ".wine",
              "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\MOHAA] 1\n"
              "\"DisplayName\"=\"Medal of Honor Allied Assault\"\n"
              "\"InstallLocation\"=\"C:\\\\games\\\\mohaa\\\\\"\n");
  make_game(home, ".wine/drive_c/Games/MOHAA");
  make_prefix(home, "Games/broken", "");
  // Writes over the good file just made, so this prefix has its folders but a registry that cannot
  // be read.
  home.write("Games/broken/system.reg", "not a registry\n");
  make_prefix(home, "Games/lutris", "");
  home.folder("Games/lutris/drive_c/Program Files (x86)/EA Games/MOHAA");
  home.folder("Games/mohaa");

  std::vector<fs::path> failures;
  const std::vector<fs::path> prefixes{home / ".wine", home / "Games/broken", home / "Games/lutris"};
  const auto candidates = core::install::discovery_candidates(
      prefixes, home.path(), [&failures](const fs::path& prefix, const RegistryError& error) {
        failures.push_back(prefix);
        EXPECT_EQ(error.text(), "could not read registry key " + std::string(core::install::uninstall_key));
      });
  // The broken prefix is reported once, and the search goes on to the prefix after it.
  EXPECT_EQ(failures, std::vector<fs::path>{home / "Games/broken"});
  ASSERT_FALSE(candidates.empty());
  // The registry's folder, mapped into its prefix without regard to case.
  EXPECT_EQ(candidates.front(), home / ".wine/drive_c/Games/MOHAA");
  // Gives the size of the list for a path that is not in it. The last check below thus proves the
  // native folder present, and with the one before it the lutris folder as well.
  const auto index = [&candidates](const fs::path& p) {
    return std::find(candidates.begin(), candidates.end(), p) - candidates.begin();
  };
  const auto lutris = index(home / "Games/lutris/drive_c/Program Files (x86)/EA Games/MOHAA");
  const auto native = index(home / "Games/mohaa");
  EXPECT_LT(lutris, native);
  EXPECT_LT(native, static_cast<long>(candidates.size()));
}

TEST(Discovery, RootsArePrefixFoldersThenDrivesThenHomeOnceEach) {
  fakes::TempFolder home;
  home.folder("a/drive_c/Program Files (x86)");
  home.folder("a/drive_c/Program Files");
  home.folder("a/dosdevices");
  // Wine keeps its drives as links in dosdevices. This target is relative to that folder, hence
  // the step up.
  fs::create_directory_symlink("../drive_c", home / "a/dosdevices/c:");
  fs::create_directory_symlink(home.path(), home / "a/dosdevices/d:");
  fs::create_directory_symlink("/", home / "a/dosdevices/z:");
  home.folder("b/drive_c/Program Files");  // no dosdevices: drive_c is c:
  home.folder("Games");

  const auto roots = core::install::program_files_roots({home / "a", home / "b"}, home.path());
  // The program folders of all prefixes come before the drives of any, and in each prefix the
  // (x86) folder is first. Prefix b has no such folder, so no row stands for it.
  std::vector<fs::path> expected{
      home / "a/drive_c/Program Files (x86)",
      home / "a/drive_c/Program Files",
      home / "b/drive_c/Program Files",
      home / "a/dosdevices/c:",
      home / "a/dosdevices/d:",
      home / "a/dosdevices/z:",
      home / "b/drive_c",
      home / "Games",
  };
  // These depend on the machine the test runs on, so they are expected only where they exist.
  for (const char* shared : {"/usr/local/games", "/usr/games", "/opt"}) {
    if (fs::is_directory(shared)) expected.emplace_back(shared);
  }
  EXPECT_EQ(roots, expected);

  // Every row under every root, the first spelling on disk taken.
  home.folder("Games/ea games/mohaa");
  // The second root is the first with a slash at the end. It must count as the same folder, or
  // there would be twice as many candidates as rows.
  const auto candidates = core::install::candidate_game_folders({home / "Games", home / "Games/"});
  ASSERT_EQ(candidates.size(), core::install::store_folders.size());
  EXPECT_EQ(candidates.front(), home / "Games/ea games/mohaa");
  // No folder of this name is on disk, so the row's own spelling stands.
  EXPECT_EQ(candidates.back(), home / "Games/MOHAA");
}

TEST(Discovery, AtMostSixtyFourRoots) {
  fakes::TempFolder home;
  std::vector<fs::path> prefixes;
  // Forty prefixes with two program folders each offer 80 roots, more than the limit before any
  // drive is reached.
  for (int i = 0; i < 40; ++i) {
    prefixes.push_back(home.folder("p" + std::to_string(i)));
    home.folder("p" + std::to_string(i) + "/drive_c/Program Files (x86)");
    home.folder("p" + std::to_string(i) + "/drive_c/Program Files");
  }
  const auto roots = core::install::program_files_roots(prefixes, home.path());
  ASSERT_EQ(roots.size(), core::install::max_search_roots);
  // Two roots for each prefix fill 64 places with p0 to p31. The last is therefore the second
  // folder of p31, and the drives and the home folder no longer fit.
  EXPECT_EQ(roots.back(), home / "p31/drive_c/Program Files");
}

}  // namespace
