/*
 * Pins the argument list that a launch request becomes for each engine, and the quoting that joins
 * such a list into one Windows command line. request() fixes the program path and the server
 * address, so only the game, the mod and the engine vary. The order of the arguments is part of
 * what is checked.
 */
#include "core/launch_arguments.hpp"

#include <gtest/gtest.h>

namespace core {
namespace {

using Args = std::vector<std::string>;

// The address is from a block reserved for documentation, so it belongs to no real host.
LaunchRequest request(TargetGame game, std::string fs_game) {
  return LaunchRequest{"/games/mohaa/MOHAA.exe", std::move(fs_game), {{192, 0, 2, 10}, 12203}, game};
}

TEST(LaunchArguments, BothColumns) {
  // Shared by the original game and Reborn. The target game leaves no trace in it: Spearhead and
  // Allied Assault expect the same eleven arguments.
  const Args original{"+set", "fs_game",      "mymod", "+set",     "ui_console",      "1",
                      "+set", "cl_playintro", "0",     "+connect", "192.0.2.10:12203"};
  const struct {
    TargetGame game;
    GameEngine engine;
    Args expected;
  } cases[] = {
      {TargetGame::Spearhead, GameEngine::OriginalGame, original},
      {TargetGame::AlliedAssault, GameEngine::Reborn, original},
      {TargetGame::AlliedAssault,
       GameEngine::OpenMohaa,
       {"+set", "com_target_game", "0", "+set", "fs_game", "mymod", "+set", "ui_console", "1", "+set", "cl_playintro",
        "0", "+connect", "192.0.2.10:12203"}},
      {TargetGame::Breakthrough,
       GameEngine::OpenMohaa,
       {"+set", "com_target_game", "2", "+set", "fs_game", "mymod", "+set", "ui_console", "1", "+set", "cl_playintro",
        "0", "+connect", "192.0.2.10:12203"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_launch_arguments(request(c.game, "mymod"), c.engine), c.expected)
        << static_cast<int>(c.game) << "/" << game_engine_label(c.engine);
}

// Index 2 holds the value of fs_game in the short list. OpenMohaa puts three com_target_game
// arguments in front, which moves it to index 5. Dropping the empty string would leave fs_game
// without its value.
TEST(LaunchArguments, AnEmptyModIsKept) {
  EXPECT_EQ(build_launch_arguments(request(TargetGame::Spearhead, ""), GameEngine::OriginalGame)[2], "");
  const auto openmohaa = build_launch_arguments(request(TargetGame::Spearhead, ""), GameEngine::OpenMohaa);
  // Eleven shared arguments plus three. The ASSERT stops the test before it indexes a list that is
  // too short.
  ASSERT_EQ(openmohaa.size(), 14u);
  EXPECT_EQ(openmohaa[2], "1");
  EXPECT_EQ(openmohaa[5], "");
}

TEST(LaunchArguments, EngineLabelsAndChoices) {
  EXPECT_EQ(game_engine_of(host::EngineChoice::Original), GameEngine::OriginalGame);
  EXPECT_EQ(game_engine_of(host::EngineChoice::Openmohaa), GameEngine::OpenMohaa);
  EXPECT_EQ(game_engine_of(host::EngineChoice::Reborn), GameEngine::Reborn);
  EXPECT_EQ(game_engine_label(GameEngine::OriginalGame), "Original game");
  EXPECT_EQ(ServerEndpoint({{255, 255, 255, 255}, 65535}).to_string(), "255.255.255.255:65535");
}

TEST(WindowsCommandLine, Quoting) {
  const auto args = build_launch_arguments(request(TargetGame::AlliedAssault, ""), GameEngine::OriginalGame);
  EXPECT_EQ(windows_command_line("C:\\Games\\MOHAA\\MOHAA.exe", args),
            "\"C:\\Games\\MOHAA\\MOHAA.exe\" +set fs_game \"\" +set ui_console 1 +set cl_playintro 0 "
            "+connect 192.0.2.10:12203");

  const struct {
    const char* arg;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "a\\\"b"},
      {"dir\\", "dir\\"},
      {"my dir\\", "\"my dir\\\\\""},
      {"x\\\"y", "x\\\\\\\"y"},
  };
  // The program name is quoted even when, like p, it has no need of it.
  for (const auto& c : cases) EXPECT_EQ(windows_command_line("p", {c.arg}), std::string("\"p\" ") + c.written) << c.arg;
}

}  // namespace
}  // namespace core
