// The body of the log group's command (app_log_files) and its registration.
#pragma once

#include "app/main/group.hpp"

namespace app::logs {

namespace bodies {
// Where this run's and the last run's log files are.
main::Answer app_log_files(main::Invocation& call);
}  // namespace bodies

// Registers app_log_files.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::logs
