// The start-at-sign-in commands.
#pragma once

#include "app/main/group.hpp"

namespace app::autostart {

// Registers start_at_login and set_start_at_login.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::autostart
