// The program's one command handler. Every page call that the shell does
// not answer itself arrives here on the main thread: the name is matched
// exactly against the command table, the arguments are read in the
// command's order, and the command either runs at once on the main thread
// or is started as a detached task on the worker pool, which then reads its
// arguments, runs and answers there. What runs is the body that the
// command's group registered (app/main/assembly.cpp), read from the
// registered `CommandBodies`; a row without one answers its row's
// unavailability sentence. Every call handled is answered exactly once.
#pragma once

#include "shell/call.hpp"

namespace app::main {

// True when the name is a command of the table, whatever then becomes of
// the call (it has been answered, or handed to a task that will answer it);
// false when the call was dropped unanswered, for the shell to answer
// "Command <name> not found".
bool dispatch_command(shell::Call call);

// The handler registered with the shell: hands every call on unchanged.
bool dispatch_command_shim(shell::Call call);

}  // namespace app::main
