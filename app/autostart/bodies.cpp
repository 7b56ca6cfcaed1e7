#include "app/autostart/bodies.hpp"

#include "app/autostart/autostart.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/session/program_context.hpp"

namespace app::autostart {

main::Answer bodies::start_at_login(main::Invocation& call) {
  auto enabled = autostart::start_at_login(call.app());
  if (!enabled) return main::reject_text(enabled.error());
  return main::resolve_bool(*enabled);
}

main::Answer bodies::set_start_at_login(main::Invocation& call) {
  return main::null_or_text(
      autostart::set_start_at_login(call.app(), call.args.get<bool>("enabled"), app::session::program_profile()));
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("start_at_login", &bodies::start_at_login);
  registry.quick("set_start_at_login", &bodies::set_start_at_login);
}

}  // namespace app::autostart
