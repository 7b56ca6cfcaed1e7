// The desktop-notification commands and their registration.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::notice {

namespace bodies {
asio::awaitable<main::Answer> send_quillmar_notice(main::Invocation& call);
asio::awaitable<main::Answer> send_player_notification(main::Invocation& call);
main::Answer open_notification_settings(main::Invocation& call);
}  // namespace bodies

// Registers send_quillmar_notice, send_player_notification and
// open_notification_settings.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::notice
