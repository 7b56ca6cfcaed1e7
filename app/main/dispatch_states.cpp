/*
 * Registers the runtime, then the settings, with the app; dispatch_command looks the runtime up
 * there by type and rejects calls without it.
 */
#include "app/main/dispatch_states.hpp"

namespace app::main {

std::shared_ptr<CommandRuntime> manage_dispatch_states(shell::App& app, BuildSettings settings,
                                                       CommandRuntime::Options options) {
  auto runtime = std::make_shared<CommandRuntime>(std::move(options));
  app.manage(runtime);
  app.manage(std::make_shared<BuildSettings>(std::move(settings)));
  return runtime;
}

}  // namespace app::main
