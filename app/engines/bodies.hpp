// The bodies of the engine commands that this build has (the OpenMoHAA
// status and install, and the two install cancellations), and their
// registration.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::engines {

namespace bodies {
asio::awaitable<main::Answer> openmohaa_status(main::Invocation& call);
asio::awaitable<main::Answer> install_openmohaa(main::Invocation& call);
// Each only sets its flag; the install it stops notices it and answers its
// own call.
main::Answer cancel_openmohaa_install(main::Invocation& call);
main::Answer cancel_reborn_install(main::Invocation& call);
}  // namespace bodies

// Registers openmohaa_status, install_openmohaa, cancel_openmohaa_install
// and cancel_reborn_install.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::engines
