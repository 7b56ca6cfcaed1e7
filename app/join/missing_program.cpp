/*
 * Picks the sentence for a missing game program by engine; each one ends up pointing to the same
 * menu entry, held in one constant so that the texts agree.
 */
#include "app/join/missing_program.hpp"

#include <string_view>

namespace app::join {

std::string missing_program_text(records::EngineChoice engine) {
  constexpr std::string_view where = "\u201CChange folder or engine\u2026\u201D in the title bar's game menu";
  switch (engine.value) {
    case records::EngineChoice::Openmohaa:
      return "OpenMoHAA is not installed in this game folder, so the game cannot start. Install it with " +
             std::string(where) + "; its download needs the network.";
    case records::EngineChoice::Reborn:
      return "Reborn is not installed in this game folder, so the game cannot start. Install it with " +
             std::string(where) + ".";
    // Leaves the switch for the return below, which also serves a value outside the listed ones,
    // so every path returns a text.
    case records::EngineChoice::Original: break;
  }
  return "The original game's program is not in this game folder, so the game cannot start. Choose the folder "
         "that holds it, or another program, with " +
         std::string(where) + ".";
}

}  // namespace app::join
