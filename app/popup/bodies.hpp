// The bodies of the alert pop-up's commands that this build has
// (popup_supported), and their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::popup {

namespace bodies {
// The pop-up window can be drawn on every desktop this program runs on.
main::Answer popup_supported(main::Invocation& call);
}  // namespace bodies

// Registers popup_supported.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::popup
