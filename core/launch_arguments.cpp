/*
 * Builds what a game client is started with: an engine choice becomes an engine kind, and a
 * request becomes a list of separate arguments. Quoting is left to `windows_command_line`, which
 * joins such a list into the single string a Windows program splits up again. The functions are
 * pure and check none of the values they are given.
 */
#include "core/launch_arguments.hpp"

namespace core {

std::string_view game_engine_label(GameEngine engine) {
  switch (engine) {
    case GameEngine::OpenMohaa: return "OpenMoHAA";
    case GameEngine::OriginalGame: return "Original game";
    case GameEngine::Reborn: return "Reborn";
  }
  return "Original game";
}

GameEngine game_engine_of(host::EngineChoice choice) {
  switch (choice.value) {
    case host::EngineChoice::Original: return GameEngine::OriginalGame;
    case host::EngineChoice::Openmohaa: return GameEngine::OpenMohaa;
    case host::EngineChoice::Reborn: return GameEngine::Reborn;
  }
  return GameEngine::OriginalGame;
}

std::string_view target_game_display_name(TargetGame game) {
  switch (game.value) {
    case TargetGame::AlliedAssault: return "Allied Assault";
    case TargetGame::Spearhead: return "Spearhead";
    case TargetGame::Breakthrough: return "Breakthrough";
  }
  return "Allied Assault";
}

// `std::to_string` promotes each byte to an integer, so it is written as a number and not as a
// character.
std::string ServerEndpoint::to_string() const {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]) + ":" + std::to_string(port);
}

std::vector<std::string> build_launch_arguments(const LaunchRequest& request, GameEngine engine) {
  std::vector<std::string> args;
  // 14 is the longer of the two lists, so the vector does not grow while it is filled.
  args.reserve(14);
  if (engine == GameEngine::OpenMohaa) {
    args.insert(args.end(), {"+set", "com_target_game", std::to_string(static_cast<int>(request.game))});
  }
  // Each value is an element of its own. An empty `fs_game` therefore stays as an empty argument,
  // and the names and values after it keep their pairing.
  args.insert(args.end(), {"+set", "fs_game", request.fs_game, "+set", "ui_console", "1", "+set", "cl_playintro", "0",
                           "+connect", request.address.to_string()});
  return args;
}

namespace {

// Backslashes are held back until the next character shows their meaning. Before an ordinary
// character they are written unchanged; before a double quote, n of them become 2n + 1, so one
// backslash and a quote turn into three backslashes and a quote.
void append_quoted(std::string& line, std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) line.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that they stay literal.
  line.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) line.push_back('"');
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  // The program is copied between its quotes without escaping, because Windows programs
  // conventionally read the first item without treating backslashes as escapes.
  std::string line = "\"";
  line.append(program);
  line.push_back('"');
  for (const auto& arg : arguments) {
    line.push_back(' ');
    append_quoted(line, arg);
  }
  return line;
}

}  // namespace core
