/*
 * Checks which folder a session's content goes into: a usable game folder yields its main data
 * folder, and a game whose files are missing yields a sentence fit to show the user.
 */
#include "app/join/content_target.hpp"

#include <gtest/gtest.h>

#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::join {
namespace {

using records::EngineChoice;
using records::TargetGame;

TEST(ContentTarget, TheGamesDataFolderOrTheSentenceThatSaysWhyNot) {
  fakes::TempFolder game;
  session_tests::write_allied_assault_folder(game);
  const auto profile = host::windows_profile(std::nullopt);
  const auto reborn = session_tests::reborn_packages();
  const session::SessionContext context{profile, reborn};

  auto target = content_target({game.path().string(), EngineChoice::Original, TargetGame::AlliedAssault}, context);
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(target->path, game / "main");
  EXPECT_FALSE(target->used_home_fallback);

  // The folder is the same as above, so changing just the game in the session is enough to turn
  // the answer into an error.
  auto breakthrough = content_target({game.path().string(), EngineChoice::Original, TargetGame::Breakthrough}, context);
  ASSERT_FALSE(breakthrough);
  EXPECT_EQ(breakthrough.error(), "Breakthrough cannot be run from this game folder: its game files are not there.");
}

}  // namespace
}  // namespace app::join
