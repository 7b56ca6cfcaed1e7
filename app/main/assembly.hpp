// The assembly of the command groups: every group registers the bodies of
// its commands, one line per group. A new command touches its group's
// folder (and a new group one line here).
#pragma once

#include "app/main/command_registry.hpp"

namespace app::main {

// The bodies of every group, read-only; `faults()` lists any registration
// that was refused (none in a correct build; a test checks it).
CommandBodies assemble_commands();

}  // namespace app::main
