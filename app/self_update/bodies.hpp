// The bodies of the self-update commands and their registration:
// check_quillmar_update and install_quillmar_update as tasks,
// cancel_quillmar_update at once on the main thread.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::self_update {

namespace bodies {
// Asks the manifest for a newer signed release and keeps what it found:
// the offer {"version", "current_version"}, or null.
asio::awaitable<main::Answer> check_quillmar_update(main::Invocation& call);
// Downloads, verifies and installs the checked release, then ends the
// program; answers only when it could not.
asio::awaitable<main::Answer> install_quillmar_update(main::Invocation& call);
// Stops a download in progress; null, always.
main::Answer cancel_quillmar_update(main::Invocation& call);
}  // namespace bodies

// Registers the three commands.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::self_update
