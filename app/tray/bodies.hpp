// The bodies of the tray group's commands and their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::tray {

namespace bodies {
main::Answer set_close_to_tray(main::Invocation& call);
main::Answer set_tray_tooltip(main::Invocation& call);
}  // namespace bodies

// Registers set_close_to_tray and set_tray_tooltip.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::tray
