// The bodies of the five admin commands and their registration.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::admin::bodies {

main::Answer admin_servers(main::Invocation& call);
asio::awaitable<main::Answer> add_admin_server(main::Invocation& call);
// A task, not a quick command: it answers once the keyring has forgotten the
// password, which may wait on the keyring (never on the main thread).
asio::awaitable<main::Answer> remove_admin_server(main::Invocation& call);
asio::awaitable<main::Answer> admin_status(main::Invocation& call);
asio::awaitable<main::Answer> admin_action(main::Invocation& call);

}  // namespace app::admin::bodies

namespace app::admin {

// Registers admin_servers, add_admin_server, remove_admin_server,
// admin_status and admin_action.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::admin
