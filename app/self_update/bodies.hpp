// The self-update commands.
#pragma once

#include "app/main/group.hpp"

namespace app::self_update {

// Registers the three commands.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::self_update
