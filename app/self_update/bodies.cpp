#include "app/self_update/bodies.hpp"

#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/startup/pending_states.hpp"

namespace app::self_update {

main::Answer bodies::cancel_quillmar_update(main::Invocation& call) {
  main::state<app::startup::SelfUpdateState>(call, "state").cancel_generation.fetch_add(1);
  return main::resolve_null();
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("cancel_quillmar_update", &bodies::cancel_quillmar_update);
}

}  // namespace app::self_update
