/*
 * Tests the identify_install command through the dispatcher: it sends a path as JSON and compares
 * the whole answer, once for a folder with game data and once for a path that is refused.
 */
#include "app/installation/identify_install.hpp"

#include <filesystem>

#include "tests/app/main/dispatch_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::installation {
namespace {

using app::main::testing::quoted;

class IdentifyInstall : public app::main::testing::DispatchFixture {};

TEST_F(IdentifyInstall, AnswersTheInstallationThroughTheDispatcher) {
  fakes::TempFolder game;
  game.folder("main");
  // The second data directory adds "spearhead" to both lists; there is no maintt, so no third
  // product appears.
  game.folder("mainta");
  const std::string root = std::filesystem::canonical(game.path()).string();
  auto outcome = dispatch("identify_install", R"({"path":)" + quoted(game.path().string()) + "}");
  ASSERT_TRUE(outcome.answered);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.json, R"({"root":)" + quoted(root) +
                              R"(,"products":["allied_assault","spearhead"],"playable":["allied_assault","spearhead"],)"
                              R"("binaries":[],"identification":{"method":"data_directories_only"}})");

  // The text is used exactly as passed: no trimming.
  const std::string padded = " " + game.path().string();
  // With the leading space the path no longer starts at "/", so it names no existing directory,
  // and the message repeats it with the space intact.
  auto refused = dispatch("identify_install", R"({"path":)" + quoted(padded) + "}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, quoted("install path is not a directory: " + padded));
}

}  // namespace
}  // namespace app::installation
