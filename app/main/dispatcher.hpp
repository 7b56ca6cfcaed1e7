// The program's one command handler. Every page call that the shell does
// not answer itself arrives here on the main thread: the name is matched
// exactly against the registered commands, and the command either reads its
// arguments and runs at once on the main thread or is started as a detached
// task on the worker pool, which then reads its arguments, runs and answers
// there. Every call handled is answered exactly once.
#pragma once

#include <memory>

#include "app/main/command_registry.hpp"
#include "shell/builder.hpp"
#include "shell/call.hpp"

namespace app::main {

// True when the name is a registered command, whatever then becomes of the
// call (it has been answered, or handed to a task that will answer it);
// false when the call was dropped unanswered, for the shell to answer
// "Command <name> not found".
bool dispatch_command(const Commands& commands, shell::Call call);

// The handler registered with the shell: every call through `commands`.
shell::CommandHandler command_handler(std::shared_ptr<const Commands> commands);

}  // namespace app::main
