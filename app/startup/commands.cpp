/*
 * Builds the table of commands the shell can call: one registry is handed to each group in turn,
 * then sealed into a shared read-only set that the dispatcher works over. Registration faults are
 * gathered in that set and logged, so a refused command does not stop the program from starting.
 */
#include "app/startup/commands.hpp"

#include <memory>
#include <utility>

#include "app/admin/bodies.hpp"
#include "app/alerts/watch.hpp"
#include "app/autostart/bodies.hpp"
#include "app/build_features/bodies.hpp"
#include "app/catalogue/bodies.hpp"
#include "app/catalogue/install_bodies.hpp"
#include "app/engines/bodies.hpp"
#include "app/installation/bodies.hpp"
#include "app/join/bodies.hpp"
#include "app/logs/bodies.hpp"
#include "app/logs/event.hpp"
#include "app/main/dispatcher.hpp"
#include "app/notice/bodies.hpp"
#include "app/popup/bodies.hpp"
#include "app/presence/bodies.hpp"
#include "app/self_update/bodies.hpp"
#include "app/servers/bodies.hpp"
#include "app/telemetry/bodies.hpp"
#include "app/tray/bodies.hpp"

namespace app::startup {

std::shared_ptr<const main::Commands> assemble_commands() {
  main::CommandRegistry registry;
  app::logs::register_commands(registry);
  app::tray::register_commands(registry);
  app::autostart::register_commands(registry);
  app::telemetry::register_commands(registry);
  app::self_update::register_commands(registry);
  app::servers::register_commands(registry);
  app::installation::register_commands(registry);
  app::engines::register_commands(registry);
  app::popup::register_commands(registry);
  app::notice::register_commands(registry);
  app::alerts::register_commands(registry);
  app::presence::register_commands(registry);
  app::build_features::register_commands(registry);
  app::admin::register_commands(registry);
  app::join::register_commands(registry);
  app::catalogue::register_commands(registry);
  app::catalogue::register_install_commands(registry);
  // Finishing consumes the registry, so each group must have registered before this line. The
  // const set can then be shared by its holders without one of them changing it.
  auto commands = std::make_shared<const main::Commands>(std::move(registry).finish());
  // A fault costs a log line only; the set is returned with the commands that did register.
  for (const main::RegistrationError& fault : commands->faults()) {
    logs::write(logs::Level::Error, "quillmar_app::main", "a command body was not registered",
                {{"error", fault.text()}});
  }
  return commands;
}

// Each call assembles a new set and logs its faults again.
shell::CommandHandler command_handler() { return main::command_handler(assemble_commands()); }

}  // namespace app::startup
