// The log group's command.
#pragma once

#include "app/main/group.hpp"

namespace app::logs {

// Registers app_log_files and log_page_error.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::logs
