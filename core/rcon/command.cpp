/*
 * Turns one RconCommand into its console lines and tells the sender how long to wait and whether a
 * repeat is harmless. The three functions share no state and depend only on the alternative held,
 * except that safe_to_repeat also looks at a raw line's text. An alternative that first_wait and
 * safe_to_repeat do not name gets the short wait and no repeat.
 */
#include "core/rcon/command.hpp"

#include <type_traits>

#include "host/folder_names.hpp"

namespace core::rcon {

std::vector<std::string> lines(const RconCommand& command) {
  return std::visit(
      [](const auto& c) -> std::vector<std::string> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::Status>) {
          return {"status"};
        } else if constexpr (std::is_same_v<C, command::Kick>) {
          return {"clientkick " + std::to_string(c.slot)};
        } else if constexpr (std::is_same_v<C, command::Ban>) {
          // Two lines for one command, the ban first: slot 3 gives "banaddr 3", then "clientkick
          // 3".
          return {"banaddr " + std::to_string(c.slot), "clientkick " + std::to_string(c.slot)};
        } else if constexpr (std::is_same_v<C, command::Tell>) {
          return {"tell " + std::to_string(c.slot) + " " + c.text};
        } else if constexpr (std::is_same_v<C, command::Say>) {
          return {"say " + c.text};
        } else if constexpr (std::is_same_v<C, command::Map>) {
          return {"map " + c.name};
        } else if constexpr (std::is_same_v<C, command::Restart>) {
          return {"restart"};
        } else if constexpr (std::is_same_v<C, command::Cvar>) {
          return {c.name};
        } else if constexpr (std::is_same_v<C, command::Rotation>) {
          // The list is one quoted value with single spaces between names: maps a and b give set
          // sv_maplist "a b", and no maps give an empty pair of quotes.
          std::string line = "set sv_maplist \"";
          for (std::size_t i = 0; i < c.maps.size(); ++i) {
            if (i > 0) line += ' ';
            line += c.maps[i];
          }
          line += '"';
          return {line};
        } else {
          // Raw lands here, and its line goes out unchanged.
          return {c.line};
        }
      },
      command);
}

FirstWait first_wait(const RconCommand& command) {
  // A raw line gets the long wait whatever it says, even "status", because its text is not
  // examined here.
  if (std::holds_alternative<command::Map>(command) || std::holds_alternative<command::Restart>(command) ||
      std::holds_alternative<command::Raw>(command)) {
    return FirstWait::LongWait;
  }
  return FirstWait::ShortWait;
}

bool safe_to_repeat(const RconCommand& command) {
  if (std::holds_alternative<command::Status>(command) || std::holds_alternative<command::Cvar>(command)) return true;
  if (const auto* raw = std::get_if<command::Raw>(&command)) {
    return host::ascii_iequals(raw->line, "status") || host::ascii_iequals(raw->line, "serverinfo");
  }
  return false;
}

}  // namespace core::rcon
