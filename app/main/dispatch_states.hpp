// The registered states that the dispatcher itself needs: the runtime that
// command tasks run on and the settings the components are built from. The
// set-up hook registers them before any other state.
#pragma once

#include <memory>

#include "app/main/build_settings.hpp"
#include "app/main/command_runtime.hpp"
#include "shell/app.hpp"

namespace app::main {

// Registers a new runtime and `settings`; returns the runtime.
std::shared_ptr<CommandRuntime> manage_dispatch_states(shell::App& app, BuildSettings settings,
                                                       CommandRuntime::Options options = {});

}  // namespace app::main
