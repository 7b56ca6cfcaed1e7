// The privacy commands and the interface's own events.
#pragma once

#include "app/main/group.hpp"

namespace app::telemetry {

// Registers telemetry_status, set_telemetry_shared and track_event.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::telemetry
