#include "app/logs/bodies.hpp"

#include "app/logs/setup.hpp"
#include "app/main/command_registry.hpp"

namespace app::logs {
namespace bodies {

main::Answer app_log_files(shell::App& app) {
  auto files = logs::app_log_files(app);
  if (!files) return main::reject_text(files.error());
  return to_json(*files);
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  registry.quick<&bodies::app_log_files>("app_log_files", {"shell", "The log files are"});
}

}  // namespace app::logs
