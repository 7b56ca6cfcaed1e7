/*
 * Resolves sessions against small game folders built on disk and compares the root or the error
 * that comes back. A context joins a host profile with pinned Reborn facts, and the same folder
 * can succeed under one profile and fail under another. The tests cover which of several errors is
 * reported first, what changes when no game program is needed, and the sweep of half-written
 * engine files. Roots are compared in canonical form. Resolving may delete leftovers in the
 * folder, so a folder made for one case should not be taken as unchanged after it.
 */
#include "app/session/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/engines/overview.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::session {
namespace {

using records::EngineChoice;
using records::TargetGame;

// Folds both results into one string, so that a table can hold errors and successes in the same
// column: an error gives its message as worded for the Windows profile, a success gives "ok " and
// the root.
std::string outcome(const std::string& path, EngineChoice engine, TargetGame game) {
  const auto profile = host::windows_profile(std::nullopt);
  const auto reborn = session_tests::reborn_packages();
  auto installation = resolve_session(Session{path, engine, game}, SessionContext{profile, reborn});
  if (!installation) return installation.error().message(profile);
  return "ok " + installation->root.string();
}

TEST(SessionResolution, ErrorsInTheirOrderOfChecking) {
  fakes::TempFolder folder;
  const auto expansions = folder.folder("expansions");
  // There is no main beside mainta. Spearhead is refused here as well as Allied Assault, so an
  // expansion's own folder is not enough to run it.
  std::filesystem::create_directory(expansions / "mainta");
  const auto base = folder.folder("base");
  std::filesystem::create_directory(base / "main");
  // With main and maintt but no mainta, this one folder serves rows that fail on game files, rows
  // that fail on the engine and the row that succeeds.
  std::filesystem::create_directory(base / "maintt");
  { std::ofstream(base / "mohaa.exe") << "retail program"; }
  const auto copying = folder.folder("copying");
  // The folder also lacks mohaa.exe, yet the expected error is the incomplete copy, so the marker
  // has to be looked at before the program.
  std::filesystem::create_directory(copying / "main");
  { std::ofstream(copying / ".quillmar-copy-incomplete") << "copy in progress\n"; }
  const std::string base_root = std::filesystem::canonical(base).string();

  // Several rows have more than one thing wrong, and the text shows which is reported. The
  // expansions folder holds no engine program either, but its missing game files come first.
  const struct {
    std::string path;
    EngineChoice engine;
    TargetGame game;
    std::string text;
  } cases[] = {
      {(folder / "missing").string(), EngineChoice::Reborn, TargetGame::Spearhead,
       "install path is not a directory: " + (folder / "missing").string()},
      {copying.string(), EngineChoice::Original, TargetGame::AlliedAssault,
       "installation copy is incomplete: " + std::filesystem::canonical(copying).string()},
      {expansions.string(), EngineChoice::Reborn, TargetGame::Spearhead,
       "Spearhead cannot be run from this game folder: its game files are not there."},
      {expansions.string(), EngineChoice::Original, TargetGame::AlliedAssault,
       "Allied Assault cannot be run from this game folder: its game files are not there."},
      {base.string(), EngineChoice::Original, TargetGame::Spearhead,
       "Spearhead cannot be run from this game folder: its game files are not there."},
      {base.string(), EngineChoice::Reborn, TargetGame::Breakthrough, "selected engine Reborn is not available"},
      {base.string(), EngineChoice::Openmohaa, TargetGame::AlliedAssault, "selected engine Openmohaa is not available"},
      {base.string(), EngineChoice::Original, TargetGame::Breakthrough, "ok " + base_root},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path, c.engine, c.game), c.text) << c.path;

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next call. Its presence alone turns the Openmohaa row from "not available" into a success.
  std::ofstream(base / "openmohaa.exe") << "engine";
  EXPECT_EQ(outcome(base.string(), EngineChoice::Openmohaa, TargetGame::AlliedAssault), "ok " + base_root);
}

// The server list needs no game program: a session whose program the host
// runs but the folder lacks resolves for it, and names that program; one the
// host does not run fails either way.
TEST(SessionResolution, TheServerListNeedsNoGameProgram) {
  fakes::TempFolder folder;
  const auto base = folder.folder("base");
  std::filesystem::create_directory(base / "main");
  { std::ofstream(base / "mohaa.exe") << "retail program"; }
  const auto profile = host::linux_profile({"x86_64", {}, {}});
  const auto reborn = session_tests::reborn_packages();
  const SessionContext context{profile, reborn};
  const Session openmohaa{base.string(), EngineChoice::Openmohaa, TargetGame::AlliedAssault};

  auto joined = resolve_session(openmohaa, context);
  ASSERT_FALSE(joined);
  // The error carries the engine whose program is absent, so a caller can tell this case from
  // others without reading the message.
  EXPECT_EQ(missing_program(joined.error()), EngineChoice{EngineChoice::Openmohaa});
  auto listed = resolve_session(openmohaa, context, ProgramNeed::NotRequired);
  ASSERT_TRUE(listed) << listed.error().message(profile);
  EXPECT_EQ(listed->root, std::filesystem::canonical(base));

  const Session original{base.string(), EngineChoice::Original, TargetGame::AlliedAssault};
  auto without_wine = resolve_session(original, context, ProgramNeed::NotRequired);
  ASSERT_FALSE(without_wine);
  // Wine is missing from the host, not a program from the folder, so no engine is named even
  // though the call failed.
  EXPECT_EQ(missing_program(without_wine.error()), std::nullopt);
  EXPECT_EQ(without_wine.error().message(profile), "The original game needs Wine, which Quillmar did not find");
}

// The start's first command on the session's folder clears what killed
// engine installs and switches left there; an engine overview of a folder
// does the same.
TEST(SessionResolution, ClearsWhatKilledEngineOperationsLeftInTheFolder) {
  const auto profile = host::windows_profile(std::nullopt);
  const auto reborn = session_tests::reborn_packages();
  const std::function<void(const std::filesystem::path&)> commands[] = {
      [&](const std::filesystem::path& game) {
        EXPECT_TRUE(resolve_session(Session{game.string(), EngineChoice::Original, TargetGame::AlliedAssault},
                                    SessionContext{profile, reborn}));
      },
      [&](const std::filesystem::path& game) {
        EXPECT_TRUE(engines::engine_overview(game, std::nullopt, SessionContext{profile, reborn}));
      },
  };
  for (const auto& command : commands) {
    fakes::TempFolder folder;
    const auto game = folder.folder("game");
    folder.write("game/mohaa.exe", "retail program");
    folder.write("game/main/pak0.pk3dir/maps/dm/mohdm1.bsp", session_tests::bsp(1));
    // The three leftovers lie at different depths and end differently. They share only the start
    // of their names, so a sweep of the top folder or of one fixed name would not pass.
    const std::filesystem::path left[] = {game / ".quillmar-tmp-a1b2c3", game / "main/.quillmar-tmp-d4e5f6",
                                          game / ".quillmar-engines/reborn/.quillmar-tmp-g7h8i9"};
    for (const auto& path : left) {
      // Without the parent folders the stream would fail silently, and the later check that the
      // file is gone would pass with nothing cleared.
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "half a program";
    }
    command(game);
    for (const auto& path : left) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(game / "mohaa.exe"));
  }
}

}  // namespace
}  // namespace app::session
