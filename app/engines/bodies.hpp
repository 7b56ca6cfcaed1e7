// The bodies of the engine commands that this build has (the two install
// cancellations), and their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::engines {

namespace bodies {
// Each only sets its flag; the install it stops notices it and answers its
// own call.
main::Answer cancel_openmohaa_install(main::Invocation& call);
main::Answer cancel_reborn_install(main::Invocation& call);
}  // namespace bodies

// Registers cancel_openmohaa_install and cancel_reborn_install.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::engines
