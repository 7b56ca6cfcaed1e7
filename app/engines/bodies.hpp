// The bodies of the engine commands that this build has (the overview, the
// selection, the OpenMoHAA status and install, and the two install
// cancellations), and their registration.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::engines {

namespace bodies {
// Quick: identify the folder and read or switch its engine on the main thread.
main::Answer engine_overview(main::Invocation& call);
main::Answer select_engine(main::Invocation& call);
asio::awaitable<main::Answer> openmohaa_status(main::Invocation& call);
asio::awaitable<main::Answer> install_openmohaa(main::Invocation& call);
asio::awaitable<main::Answer> install_reborn(main::Invocation& call);
// Whether the Windows runner starts a 32-bit Windows program (up to a minute).
asio::awaitable<main::Answer> check_windows_runner(main::Invocation& call);
// Each only sets its flag; the install it stops notices it and answers its
// own call.
main::Answer cancel_openmohaa_install(main::Invocation& call);
main::Answer cancel_reborn_install(main::Invocation& call);
}  // namespace bodies

// Registers them.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::engines
