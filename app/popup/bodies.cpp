#include "app/popup/bodies.hpp"

#include "app/main/command_registry.hpp"

namespace app::popup {

main::Answer bodies::popup_supported(main::Invocation&) { return main::resolve_bool(true); }

void register_commands(main::CommandRegistry& registry) {
  registry.quick("popup_supported", &bodies::popup_supported);
}

}  // namespace app::popup
