/*
 * Binds the tray's commands to the functions behind them. Two go through wrappers that make the
 * answer themselves: close-to-tray turns its reach into JSON or its error into a rejection, and
 * quitting answers null. The tooltip function is registered as it is.
 */
#include "app/tray/bodies.hpp"

#include <string>

#include "app/main/command_registry.hpp"
#include "app/tray/tray.hpp"

namespace app::tray {
namespace bodies {

main::Answer set_close_to_tray(shell::App& app, bool enabled) {
  auto reach = tray::set_close_to_tray(app, enabled);
  if (!reach) return main::reject_text(reach.error());
  return tray::reach_json(*reach);
}

main::Answer quit_quillmar(shell::App& app) {
  tray::quit(app);
  return main::resolve_null();
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability tray{"shell", "The tray icon is"};
  registry.quick<&tray::set_tray_tooltip>("set_tray_tooltip", tray, main::keys("text"));
  registry.quick<&bodies::set_close_to_tray>("set_close_to_tray", tray, main::keys("enabled"));
  registry.quick<&bodies::quit_quillmar>("quit_quillmar", tray);
}

}  // namespace app::tray
