// The bodies of the installation group's commands that this build has
// (detect_install, identify_install, the folder pickers, the storage check
// and the game-folder copy), and their registration.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::installation {

namespace bodies {
main::Answer detect_install(main::Invocation& call);
main::Answer identify_install(main::Invocation& call);
// The storage check, on the blocking pool.
asio::awaitable<main::Answer> installation_storage(main::Invocation& call);
// One copy at a time, on the blocking pool; a cancelled copy resolves
// {"outcome": "cancelled"}.
asio::awaitable<main::Answer> copy_game_installation(main::Invocation& call);
// Each waits for its folder dialog's one answer.
asio::awaitable<main::Answer> pick_install_folder(main::Invocation& call);
asio::awaitable<main::Answer> pick_copy_destination(main::Invocation& call);
// Only sets the copy's cancel flag; the copy notices it and answers its own
// call.
main::Answer cancel_game_installation_copy(main::Invocation& call);
}  // namespace bodies

// Registers them.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::installation
