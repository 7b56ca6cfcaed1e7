// The bodies of the start-at-sign-in commands and their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::autostart {

namespace bodies {
main::Answer start_at_login(main::Invocation& call);
main::Answer set_start_at_login(main::Invocation& call);
}  // namespace bodies

// Registers start_at_login and set_start_at_login.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::autostart
