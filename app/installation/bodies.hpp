// The installation group's commands: detect_install, identify_install, the
// folder pickers, the storage check and the game-folder copy.
#pragma once

#include "app/main/group.hpp"

namespace app::installation {

// Registers them.
void register_commands(main::CommandRegistry& registry);
// Registers installation_storage, copy_game_installation and
// cancel_game_installation_copy (copy.cpp).
void register_copy_commands(main::CommandRegistry& registry);

}  // namespace app::installation
