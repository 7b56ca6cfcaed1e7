#include "app/tray/bodies.hpp"

#include <string>

#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/tray/tray.hpp"

namespace app::tray {

main::Answer bodies::set_close_to_tray(main::Invocation& call) {
  auto reach = tray::set_close_to_tray(call.app(), call.args.get<bool>("enabled"));
  if (!reach) return main::reject_text(reach.error());
  return tray::reach_json(*reach);
}

main::Answer bodies::set_tray_tooltip(main::Invocation& call) {
  return main::null_or_text(tray::set_tray_tooltip(call.app(), call.args.get<std::string>("text")));
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("set_close_to_tray", &bodies::set_close_to_tray);
  registry.quick("set_tray_tooltip", &bodies::set_tray_tooltip);
}

}  // namespace app::tray
