// The registration of build_features: the work function itself.
#pragma once

#include "app/main/group.hpp"

namespace app::build_features {

// Registers build_features.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::build_features
