/*
 * Adapts the two sign-in operations to the command registry: each body passes on the running app,
 * and the one that changes the entry adds the host profile that words its refusals.
 */
#include "app/autostart/bodies.hpp"

#include "app/autostart/autostart.hpp"
#include "app/main/command_registry.hpp"
#include "app/session/program_context.hpp"

namespace app::autostart {
namespace bodies {

// Without the qualifier, the name would find this body itself.
records::Result<bool, std::string> start_at_login(shell::App& app) { return autostart::start_at_login(app); }

records::Result<void, std::string> set_start_at_login(bool enabled, shell::App& app) {
  return autostart::set_start_at_login(app, enabled, app::session::program_profile());
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability autostart{"shell", "Start at sign-in is"};
  registry.quick<&bodies::start_at_login>("start_at_login", autostart);
  registry.quick<&bodies::set_start_at_login>("set_start_at_login", autostart, main::keys("enabled"));
}

}  // namespace app::autostart
