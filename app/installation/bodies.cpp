/*
 * Binds the installation group's command names to the functions that answer them. Two thin
 * adapters fit the identification and the search to the registry: one turns a result into an
 * answer or a rejection, the other supplies the process environment. The copy commands are added
 * by their own registration function, called last.
 */
#include "app/installation/bodies.hpp"

#include <string>
#include <utility>

#include "app/installation/detect_install.hpp"
#include "app/installation/identify_install.hpp"
#include "app/installation/pickers.hpp"
#include "app/main/command_registry.hpp"

namespace app::installation {
namespace bodies {

main::Answer identify_install(const std::string& path) {
  // The qualifier matters: unqualified, the name would find this adapter itself and recurse.
  auto installation = installation::identify_install(path);
  if (!installation) return main::reject_text(installation.error());
  // Already JSON text, so it becomes the answer without being serialized again.
  return std::move(*installation);
}

records::Result<std::optional<records::Installation>, std::string> detect_install(
    const std::optional<std::string>& selected_path, telemetry::Telemetry& telemetry) {
  return installation::detect_install(selected_path, telemetry, host::process_environment());
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability finding{"installation", "Finding the game folder is"};
  constexpr main::Availability copying{"installation", "Copying the game folder is"};
  registry.quick<&bodies::detect_install>("detect_install", finding, main::keys("selectedPath"));
  registry.quick<&bodies::identify_install>("identify_install", finding, main::keys("path"));
  // Each waits for its folder dialog's one answer.
  registry.task<&pick_install_folder>("pick_install_folder", finding, main::keys("game"));
  registry.task<&pick_copy_destination>("pick_copy_destination", copying, main::keys("sourcePath"));
  register_copy_commands(registry);
}

}  // namespace app::installation
