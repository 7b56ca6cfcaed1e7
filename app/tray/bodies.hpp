// The tray group's commands.
#pragma once

#include "app/main/group.hpp"

namespace app::tray {

// Registers set_close_to_tray, set_tray_tooltip and quit_quillmar.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::tray
