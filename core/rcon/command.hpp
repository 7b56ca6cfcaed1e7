// The administrative commands that the RCON client speaks: the console line
// or lines each one becomes, and how long the client waits for the first
// packet of each line's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace core::rcon {

namespace command {
struct Status {};
struct Kick {
  std::uint16_t slot = 0;
};
struct Ban {
  std::uint16_t slot = 0;
};
struct Tell {
  std::string text;
  std::uint16_t slot = 0;
};
struct Say {
  std::string text;
};
struct Map {
  std::string name;
};
struct Restart {};
struct Cvar {
  std::string name;
};
struct Rotation {
  std::vector<std::string> maps;
};
struct Raw {
  std::string line;
};
}  // namespace command

// The values reach here already checked (printable ASCII, no line break;
// rotation names without spaces or double quotes).
using RconCommand = std::variant<command::Status, command::Kick, command::Ban, command::Tell, command::Say,
                                 command::Map, command::Restart, command::Cvar, command::Rotation, command::Raw>;

// The console lines, in order; never empty.
std::vector<std::string> lines(const RconCommand& command);

// The wait for the first packet of each line's answer: 20 s for a map
// change, a restart and a raw line, 3 s for every other command.
enum class FirstWait : std::uint8_t { ShortWait, LongWait };
FirstWait first_wait(const RconCommand& command);

// Whether the command only reads, so that sending it twice changes nothing
// on the server: "status", a setting's value, and a raw "status" or
// "serverinfo" line (the console takes its commands in any case). Kicks,
// bans, messages, map changes and settings written are never sent twice.
bool safe_to_repeat(const RconCommand& command);

}  // namespace core::rcon
