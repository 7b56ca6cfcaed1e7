#include "app/engines/bodies.hpp"

#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/startup/pending_states.hpp"

namespace app::engines {

main::Answer bodies::cancel_openmohaa_install(main::Invocation& call) {
  main::state<app::startup::OfferBook>(call, "state").cancel.store(true);
  return main::resolve_null();
}

main::Answer bodies::cancel_reborn_install(main::Invocation& call) {
  main::state<app::startup::RebornCancel>(call, "cancel").cancelled.store(true);
  return main::resolve_null();
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("cancel_openmohaa_install", &bodies::cancel_openmohaa_install);
  registry.quick("cancel_reborn_install", &bodies::cancel_reborn_install);
}

}  // namespace app::engines
