// The game client's command line: what the join flow hands to the launch and
// the arguments built from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared_enums.hpp"

namespace core {

using TargetGame = host::TargetGame;

// The launch layer's engine kind, in this order. Only the open-source engine
// takes a different command line; the label matters in messages.
enum class GameEngine : std::uint8_t { OpenMohaa, OriginalGame, Reborn };

// "OpenMoHAA", "Original game", "Reborn".
std::string_view game_engine_label(GameEngine engine);
// original → original game, openmohaa → OpenMoHAA, reborn → Reborn.
GameEngine game_engine_of(host::EngineChoice choice);

// "Allied Assault", "Spearhead", "Breakthrough".
std::string_view target_game_display_name(TargetGame game);

// An IPv4 server address with its port.
struct ServerEndpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;

  // Dotted decimal, a colon, the port: "192.0.2.10:12203".
  std::string to_string() const;
  bool operator==(const ServerEndpoint&) const = default;
};

struct LaunchRequest {
  std::string program;  // the game program's path
  std::string fs_game;  // may be empty; passed unchanged
  ServerEndpoint address;
  TargetGame game = TargetGame::AlliedAssault;
};

// The argument list, without the program: 11 arguments for the original game
// and Reborn, 14 for the open-source engine (the same 11 after "+set",
// "com_target_game" and the game's number). Nothing is quoted, trimmed or
// validated here.
std::vector<std::string> build_launch_arguments(const LaunchRequest& request, GameEngine engine);

// The single command line by which a Windows program receives its arguments:
// the program in double quotes, then each argument after one space; an
// argument that is empty or holds a space or tab is enclosed in double
// quotes, a double quote inside one is escaped with a backslash, and the
// backslashes before it (or before the closing quote) are doubled.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace core
