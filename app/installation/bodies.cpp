#include "app/installation/bodies.hpp"

#include <string>
#include <utility>

#include "app/installation/detect_install.hpp"
#include "app/installation/identify_install.hpp"
#include "app/installation/pickers.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"

namespace app::installation {

main::Answer bodies::identify_install(main::Invocation& call) {
  auto installation = installation::identify_install(call.args.get<std::string>("path"));
  if (!installation) return main::reject_text(installation.error());
  return std::move(*installation);
}

main::Answer bodies::detect_install(main::Invocation& call) {
  const auto telemetry = call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry");
  auto found = installation::detect_install(call.args.get<std::optional<std::string>>("selectedPath"), *telemetry,
                                            host::process_environment());
  if (!found) return main::reject_text(found.error());
  return main::resolve_json(*found);
}

namespace {

main::Answer picked(const records::Result<std::optional<std::string>, std::string>& answer) {
  if (!answer) return main::reject_text(answer.error());
  return main::resolve_json(*answer);
}

}  // namespace

asio::awaitable<main::Answer> bodies::pick_install_folder(main::Invocation& call) {
  co_return picked(co_await installation::pick_install_folder(
      call.app(), call.args.get<std::optional<records::TargetGame>>("game")));
}

asio::awaitable<main::Answer> bodies::pick_copy_destination(main::Invocation& call) {
  co_return picked(co_await installation::pick_copy_destination(call.app(), call.args.get<std::string>("sourcePath")));
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("detect_install", &bodies::detect_install);
  registry.quick("identify_install", &bodies::identify_install);
  registry.task("installation_storage", &bodies::installation_storage);
  registry.task("copy_game_installation", &bodies::copy_game_installation);
  registry.task("pick_install_folder", &bodies::pick_install_folder);
  registry.task("pick_copy_destination", &bodies::pick_copy_destination);
  registry.quick("cancel_game_installation_copy", &bodies::cancel_game_installation_copy);
}

}  // namespace app::installation
