// The engine commands: the overview, the selection, the OpenMoHAA status
// and install, the Reborn install and the two install cancellations.
#pragma once

#include "app/main/group.hpp"

namespace app::engines {

// Registers them.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::engines
