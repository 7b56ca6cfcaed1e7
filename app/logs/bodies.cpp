#include "app/logs/bodies.hpp"

#include "app/logs/setup.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"

namespace app::logs {

main::Answer bodies::app_log_files(main::Invocation& call) {
  auto files = logs::app_log_files(call.app());
  if (!files) return main::reject_text(files.error());
  return to_json(*files);
}

void register_commands(main::CommandRegistry& registry) { registry.quick("app_log_files", &bodies::app_log_files); }

}  // namespace app::logs
