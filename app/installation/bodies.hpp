// The bodies of the installation group's commands that this build has
// (identify_install, and the copy's cancellation), and their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::installation {

namespace bodies {
main::Answer identify_install(main::Invocation& call);
// Only sets the copy's cancel flag; the copy notices it and answers its own
// call.
main::Answer cancel_game_installation_copy(main::Invocation& call);
}  // namespace bodies

// Registers identify_install and cancel_game_installation_copy.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::installation
