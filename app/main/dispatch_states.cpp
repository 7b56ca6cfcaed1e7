#include "app/main/dispatch_states.hpp"

#include "app/logs/event.hpp"
#include "app/main/assembly.hpp"
#include "app/main/command_registry.hpp"

namespace app::main {

std::shared_ptr<CommandRuntime> manage_dispatch_states(shell::App& app, BuildSettings settings,
                                                       CommandRuntime::Options options) {
  auto runtime = std::make_shared<CommandRuntime>(std::move(options));
  app.manage(runtime);
  app.manage(std::make_shared<BuildSettings>(std::move(settings)));
  auto bodies = std::make_shared<CommandBodies>(assemble_commands());
  for (const RegistrationError& fault : bodies->faults()) {
    logs::write(logs::Level::error, "quillmar_app::main", "a command body was not registered",
                {{"error", fault.text()}});
  }
  app.manage(std::move(bodies));
  return runtime;
}

}  // namespace app::main
