/*
 * Checks which content folders a session reads, using a temporary game folder with just enough
 * files in it. Breakthrough gets its folders, while Spearhead, whose files were not made, gets the
 * session's error text.
 */
#include <gtest/gtest.h>

#include "app/join/bodies.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::join {
namespace {

using records::EngineChoice;
using records::TargetGame;

TEST(SessionContentDirectories, TheGamesFoldersInReadingOrderOrTheSessionsError) {
  fakes::TempFolder game;
  game.write("mohaa.exe", "retail program");
  game.write("main/pak0.pk3dir/maps/dm/x.bsp", session_tests::bsp(1));
  game.write("maintt/maps/dm/x.bsp", session_tests::bsp(2));
  const auto profile = host::windows_profile(std::nullopt);
  const auto reborn = session_tests::reborn_packages();
  const session::SessionContext context{profile, reborn};

  auto folders =
      session_content_directories({game.path().string(), EngineChoice::Original, TargetGame::Breakthrough}, context);
  ASSERT_TRUE(folders) << folders.error();
  // Comparing vectors makes the order part of the check: main comes before maintt. It also shows
  // that no folder is listed for the absent Spearhead files.
  EXPECT_EQ(*folders, (std::vector<std::filesystem::path>{game / "main", game / "maintt"}));

  auto spearhead =
      session_content_directories({game.path().string(), EngineChoice::Original, TargetGame::Spearhead}, context);
  ASSERT_FALSE(spearhead);
  EXPECT_EQ(spearhead.error(), "Spearhead cannot be run from this game folder: its game files are not there.");
}

}  // namespace
}  // namespace app::join
