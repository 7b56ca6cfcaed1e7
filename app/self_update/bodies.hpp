// The bodies of the self-update commands that this build has
// (cancel_quillmar_update), and their registration.
#pragma once

#include "app/main/group.hpp"

namespace app::self_update {

namespace bodies {
// Moves the update's cancel generation on; a running check or install
// notices it and answers its own call.
main::Answer cancel_quillmar_update(main::Invocation& call);
}  // namespace bodies

// Registers cancel_quillmar_update.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::self_update
