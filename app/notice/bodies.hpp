// The desktop-notification commands.
#pragma once

#include "app/main/group.hpp"

namespace app::notice {

// Registers send_quillmar_notice, send_player_notification and
// open_notification_settings.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::notice
