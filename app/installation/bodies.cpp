#include "app/installation/bodies.hpp"

#include <string>
#include <utility>

#include "app/installation/detect_install.hpp"
#include "app/installation/identify_install.hpp"
#include "app/installation/pickers.hpp"
#include "app/main/command_registry.hpp"

namespace app::installation {
namespace {

main::Answer picked(const records::Result<std::optional<std::string>, std::string>& answer) {
  if (!answer) return main::reject_text(answer.error());
  return main::resolve_json(*answer);
}

}  // namespace

namespace bodies {

main::Answer identify_install(const std::string& path) {
  auto installation = installation::identify_install(path);
  if (!installation) return main::reject_text(installation.error());
  return std::move(*installation);
}

main::Answer detect_install(const std::optional<std::string>& selected_path, telemetry::Telemetry& telemetry) {
  auto found = installation::detect_install(selected_path, telemetry, host::process_environment());
  if (!found) return main::reject_text(found.error());
  return main::resolve_json(*found);
}

// Each waits for its folder dialog's one answer.
asio::awaitable<main::Answer> pick_install_folder(std::optional<records::TargetGame> game, shell::App& app) {
  co_return picked(co_await installation::pick_install_folder(app, game));
}

asio::awaitable<main::Answer> pick_copy_destination(std::string source_path, shell::App& app) {
  co_return picked(co_await installation::pick_copy_destination(app, source_path));
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability finding{"installation", "Finding the game folder is"};
  constexpr main::Availability copying{"installation", "Copying the game folder is"};
  registry.quick<&bodies::detect_install>("detect_install", finding, main::keys("selectedPath"));
  registry.quick<&bodies::identify_install>("identify_install", finding, main::keys("path"));
  registry.task<&bodies::pick_install_folder>("pick_install_folder", finding, main::keys("game"));
  registry.task<&bodies::pick_copy_destination>("pick_copy_destination", copying, main::keys("sourcePath"));
  register_copy_commands(registry);
}

}  // namespace app::installation
