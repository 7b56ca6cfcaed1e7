// The five admin commands.
#pragma once

#include "app/main/group.hpp"

namespace app::admin {

// Registers admin_servers, add_admin_server, remove_admin_server,
// admin_status and admin_action.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::admin
