/*
 * Tests how a game folder is found or checked, against a made-up home instead of the real one.
 * Home lays out the games, environment() supplies HOME, and telemetry() builds a service whose
 * reports land in Sent. Each test passes these to detect_install, which searches when no path is
 * given and otherwise judges the named folder alone. The result has two layers: an error for a
 * refused folder, and an empty value for a search that found nothing.
 */
#include "app/installation/detect_install.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/app/servers/log_capture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace tm = app::telemetry;

// A telemetry service that keeps the bodies it would send.
struct Sent {
  // Shared pointers, because the send callback keeps its own copy of Sent and both copies must see
  // the same list.
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> bodies = std::make_shared<std::vector<std::string>>();
  std::size_t count(const std::string& event) const {
    std::lock_guard guard(*lock);
    std::size_t n = 0;
    // The closing quote is part of the needle, so an event whose name merely starts with this one
    // is not counted.
    for (const auto& body : *bodies) n += body.find("\"event\":\"" + event + "\"") != std::string::npos;
    return n;
  }
};

std::unique_ptr<tm::Telemetry> telemetry(const fakes::TempFolder& folder, const Sent& sent, bool shared = true) {
  tm::Environment env;
  // Work runs inline instead of on a thread, so a report handed to spawn is already recorded when
  // the call returns and the counts need no waiting.
  env.spawn = [](std::function<void()> work) { work(); };
  env.send = [sent](const tm::DeliveryRequest& request) {
    std::lock_guard guard(*sent.lock);
    sent.bodies->push_back(request.body);
  };
  return std::make_unique<tm::Telemetry>(
      folder.path(), "1.5.0", tm::capture_client("http://127.0.0.1:9", "phc_k"),
      shared ? std::optional(*records::Uuid::parse("0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f")) : std::nullopt, true,
      std::move(env));
}

// Names missing from the map come back as nullopt instead of falling through to the process
// environment, so the developer's own HOME cannot leak into a test.
host::EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

const std::string header = "WINE REGISTRY Version 2\n#arch=win64\n";

// A home with three games: one named by a Wine prefix's registry, one in a
// launcher's prefix under Program Files, one native under ~/Games.
struct Home {
  fakes::TempFolder home;
  fs::path registry_game = home / ".wine/drive_c/Games/MOHAA";
  fs::path launcher_game = home / "Games/lutris-mohaa/drive_c/Program Files (x86)/EA Games/MOHAA";
  fs::path native_game = home / "Games/mohaa";
  Home() {
    home.write(".wine/system.reg",
               header +
                   "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{MOHAA}] 1\n"
                   "\"DisplayName\"=\"Medal of Honor Allied Assault War Chest\"\n"
                   "\"InstallLocation\"=\"C:\\\\GAMES\\\\mohaa\\\\\"\n");
    // This registry holds a header and no entries, so the launcher's game can be found by its
    // place under Program Files but not by name.
    home.write("Games/lutris-mohaa/user.reg", header);
    for (const auto& game : {registry_game, launcher_game, native_game}) fs::create_directories(game / "main");
  }
  host::EnvironmentLookup env() const { return environment({{"HOME", home.path().string()}}); }
};

TEST(DetectInstall, SearchesInPriorityOrder) {
  Home home;
  fakes::TempFolder storage;
  Sent sent;
  auto t = telemetry(storage, sent);
  for (const auto& expected : {home.registry_game, home.launcher_game, home.native_game}) {
    auto found = app::installation::detect_install(std::nullopt, *t, home.env());
    ASSERT_TRUE(found && *found) << expected;
    EXPECT_EQ((*found)->root, fs::canonical(expected));
    // Without its data directory the folder no longer counts as a game, so the next round must
    // find the one of next lower priority.
    fs::remove_all(expected / "main");
  }
  // Reported once: the list of games did not change between the finds.
  EXPECT_EQ(sent.count("game_install_detected"), 1u);
  // A path of blanks counts as no path: the search runs and ends empty, where a named folder would
  // have given an error.
  auto none = app::installation::detect_install(std::string("   "), *t, home.env());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(sent.count("game_install_not_found"), 1u);
}

TEST(DetectInstall, ANamedFolderIsOnlyIdentified) {
  Home home;
  fakes::TempFolder storage;
  Sent sent;
  auto t = telemetry(storage, sent);
  const fs::path empty = home.home.folder("empty");
  auto refused = app::installation::detect_install(empty.string(), *t, home.env());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no main, mainta, or maintt data directory found in " + fs::canonical(empty).string());
  // Three games could be found in this home, yet a refused folder neither falls back to the search
  // nor sends a report.
  EXPECT_TRUE(sent.bodies->empty());

  // The native game comes last in a search, so getting it here shows that the named path decided.
  auto named = app::installation::detect_install(home.native_game.string(), *t, home.env());
  ASSERT_TRUE(named && *named);
  EXPECT_EQ((*named)->root, fs::canonical(home.native_game));
}

// The game folders a Linux player has: Heroic's default install folder, and
// a path typed with "~".
TEST(DetectInstall, FindsHeroicsFolderAndExpandsATypedHome) {
  fakes::TempFolder home;
  const fs::path heroic = home / "Games/Heroic/Medal of Honor Allied Assault War Chest";
  fs::create_directories(heroic / "main");
  fakes::TempFolder storage;
  Sent sent;
  auto t = telemetry(storage, sent);
  const auto env = environment({{"HOME", home.path().string()}});
  auto found = app::installation::detect_install(std::nullopt, *t, env);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->root, fs::canonical(heroic));

  for (const std::string typed : {"~/Games/Heroic/Medal of Honor Allied Assault War Chest",
                                  "~/Games/Heroic/Medal of Honor Allied Assault War Chest/"}) {
    // Both spellings must give the same root, so the trailing slash does not survive.
    auto named = app::installation::detect_install(typed, *t, env);
    ASSERT_TRUE(named) << typed << ": " << named.error();
    ASSERT_TRUE(*named) << typed;
    EXPECT_EQ((*named)->root, fs::canonical(heroic)) << typed;
  }

  EXPECT_EQ(app::installation::expand_home("~", env), home.path().string());
  EXPECT_EQ(app::installation::expand_home("~/x", env), (home / "x").string());
  // A tilde is expanded when it stands alone or is followed by a slash at the very start;
  // "~other/x" and a tilde further in are kept.
  for (const std::string kept : {"~other/x", "/tmp/~/x", "x~", ""}) {
    EXPECT_EQ(app::installation::expand_home(kept, env), kept);
  }
  // No usable home: the text stays as typed.
  EXPECT_EQ(app::installation::expand_home("~/x", environment({})), "~/x");
  EXPECT_EQ(app::installation::expand_home("~/x", environment({{"HOME", "relative"}})), "~/x");
}

TEST(DetectInstall, AnIncompleteCopyIsSkippedBySearchAndRefusedByName) {
  Home home;
  fakes::TempFolder storage;
  Sent sent;
  auto t = telemetry(storage, sent);
  // The marker alone disqualifies the folder, even if empty and with the main directory still in
  // place.
  home.home.write(".wine/drive_c/Games/MOHAA/.quillmar-copy-incomplete", "");
  auto found = app::installation::detect_install(std::nullopt, *t, home.env());
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->root, fs::canonical(home.launcher_game));
  auto named = app::installation::detect_install(home.registry_game.string(), *t, home.env());
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().rfind("installation copy is incomplete: ", 0), 0u) << named.error();
}

TEST(DetectInstall, NotFoundIsReportedOnceAndOnlyWhileSharing) {
  fakes::TempFolder empty_home;
  fakes::TempFolder storage;
  Sent sent;
  auto t = telemetry(storage, sent, false);
  const auto env = environment({{"HOME", empty_home.path().string()}});
  ASSERT_TRUE(app::installation::detect_install(std::nullopt, *t, env));
  EXPECT_EQ(sent.count("game_install_not_found"), 0u);
  // The search made before sharing was on must not use up the single report: of the two searches
  // after this, the first sends it and the second stays silent.
  ASSERT_TRUE(tm::set_choice(*t, true));
  ASSERT_TRUE(app::installation::detect_install(std::nullopt, *t, env));
  ASSERT_TRUE(app::installation::detect_install(std::nullopt, *t, env));
  EXPECT_EQ(sent.count("game_install_not_found"), 1u);
}

TEST(DetectInstall, ABrokenPrefixIsLoggedAndTheOthersStillCount) {
  servers_tests::LogCapture log;
  Home home;
  home.home.write("Games/broken/system.reg", "not a registry\n");
  home.home.folder("Games/broken/drive_c");
  // With the registry game gone, the launcher's game is the best one left, so the search has to
  // get past the unreadable prefix to a real find.
  fs::remove_all(home.registry_game / "main");
  fakes::TempFolder storage;
  Sent sent;
  auto t = telemetry(storage, sent);
  auto found = app::installation::detect_install(std::nullopt, *t, home.env());
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->root, fs::canonical(home.launcher_game));
  const std::string lines = log.lines();
  EXPECT_NE(lines.find("could not read the registry for store installs"), std::string::npos) << lines;
  EXPECT_NE(lines.find("quillmar_app::installation"), std::string::npos) << lines;
  EXPECT_NE(lines.find((home.home / "Games/broken").string()), std::string::npos) << lines;
  EXPECT_NE(lines.find("could not read registry key SOFTWARE"), std::string::npos) << lines;
}

}  // namespace
