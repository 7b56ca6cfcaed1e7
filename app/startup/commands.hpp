// The assembly of the command groups: every group registers its commands,
// one line per group. A new command touches its group's folder (and a new
// group one line here).
#pragma once

#include <memory>

#include "app/main/command_registry.hpp"
#include "shell/builder.hpp"

namespace app::startup {

// The commands of every group, read-only; `faults()` lists any registration
// that was refused (none in a correct build; a test checks it, and each is
// logged as an error).
std::shared_ptr<const main::Commands> assemble_commands();

// The shell's command handler: the dispatcher over the assembled commands.
shell::CommandHandler command_handler();

}  // namespace app::startup
