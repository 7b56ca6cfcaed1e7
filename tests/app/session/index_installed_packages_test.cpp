/*
 * Builds a small game folder on disk, indexes it for a Breakthrough session and checks the order
 * of the copies of one map, the list of skipped packages and the error for a folder that does not
 * exist.
 */
#include "app/session/index_installed_packages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::session {
namespace {

using records::EngineChoice;
using records::TargetGame;

TEST(IndexInstalledPackages, IndexesTheSessionsContentFoldersInOrder) {
  fakes::TempFolder game;
  game.write("mohaa.exe", "retail program");
  // The same map lies in two content folders with different checksums, 1 here and 2 in maintt, so
  // the test can tell which copy comes first. This one sits in an unpacked package folder.
  game.write("main/pak0.pk3dir/maps/dm/x.bsp", session_tests::bsp(1));
  // A package that cannot be read is listed as skipped and does not fail the whole index.
  game.write("main/broken.pk3", "no archive");
  game.write("maintt/maps/dm/x.bsp", session_tests::bsp(2));
  const auto profile = host::windows_profile(std::nullopt);
  const auto reborn = session_tests::reborn_packages();
  const session::SessionContext context{profile, reborn};

  auto index =
      index_installed_packages({game.path().string(), EngineChoice::Original, TargetGame::Breakthrough}, context);
  ASSERT_TRUE(index) << index.error().message(profile);
  const auto* x = core::mapindex::lookup_map(*index, "dm/x");
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->providers.size(), 2u);
  EXPECT_EQ(x->providers.front().header.checksum, 2);  // the expansion's copy over the base game's
  ASSERT_EQ(index->skipped.size(), 1u);
  EXPECT_EQ(std::filesystem::path(index->skipped.front().path).filename(), "broken.pk3");
  EXPECT_EQ(index->skipped_count, 1u);

  // A session that does not resolve fails with its own error.
  auto missing = index_installed_packages(
      {(game / "missing").string(), EngineChoice::Original, TargetGame::Breakthrough}, context);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(profile), "install path is not a directory: " + (game / "missing").string());
}

}  // namespace
}  // namespace app::session
