#include "app/installation/bodies.hpp"

#include <string>
#include <utility>

#include "app/installation/identify_install.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"

namespace app::installation {

main::Answer bodies::identify_install(main::Invocation& call) {
  auto installation = installation::identify_install(call.args.get<std::string>("path"));
  if (!installation) return main::reject_text(installation.error());
  return std::move(*installation);
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("identify_install", &bodies::identify_install);
  registry.task("installation_storage", &bodies::installation_storage);
  registry.task("copy_game_installation", &bodies::copy_game_installation);
  registry.quick("cancel_game_installation_copy", &bodies::cancel_game_installation_copy);
}

}  // namespace app::installation
