// The registered states that the dispatcher itself needs: the runtime that
// command tasks run on, the settings the components are built from, and
// the command bodies the groups registered (assembled once, here, and only
// read from then on). The set-up hook registers them before any other
// state.
#pragma once

#include <memory>

#include "app/main/build_settings.hpp"
#include "app/main/command_runtime.hpp"
#include "shell/app.hpp"

namespace app::main {

// Registers a new runtime, `settings` and the assembled command bodies (a
// refused registration is logged as an error); returns the runtime.
std::shared_ptr<CommandRuntime> manage_dispatch_states(shell::App& app, BuildSettings settings,
                                                       CommandRuntime::Options options = {});

}  // namespace app::main
