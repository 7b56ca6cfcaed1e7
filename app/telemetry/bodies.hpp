// The bodies of the privacy commands and the interface's own events, and
// their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::telemetry {

namespace bodies {
main::Answer telemetry_status(main::Invocation& call);
main::Answer set_telemetry_shared(main::Invocation& call);
main::Answer track_event(main::Invocation& call);
}  // namespace bodies

// Registers telemetry_status, set_telemetry_shared and track_event.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::telemetry
