// The alert pop-up's commands and their registration.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::popup {

namespace bodies {
asio::awaitable<main::Answer> show_alert_popup(main::Invocation& call);
main::Answer alert_popup_ready(main::Invocation& call);
main::Answer fit_alert_popup(main::Invocation& call);
main::Answer alert_popup_action(main::Invocation& call);
// True where a window can be placed and kept above the others (X11).
main::Answer popup_supported(main::Invocation& call);
}  // namespace bodies

// Registers the five pop-up commands.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::popup
