// The alert pop-up's commands.
#pragma once

#include "app/main/group.hpp"

namespace app::popup {

// Registers the five pop-up commands.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::popup
