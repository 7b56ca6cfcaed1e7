#include "app/self_update/bodies.hpp"

#include <memory>
#include <string>

#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/self_update/operations.hpp"
#include "host/update/install.hpp"
#include "config/build_settings.hpp"
#include "records/json/json.hpp"

namespace app::self_update {
namespace {

UpdateContext context_of(main::Invocation& call) {
  UpdateContext c;
  shell::App& app = call.app();
  if (const auto settings = app.state<main::BuildSettings>()) {
    c.public_key = settings->get("update.pubkey");
    c.manifest_url = settings->get("update.manifest");
    c.ca_file = settings->get("tls.ca_file");
  }
  c.current_version = app.identity().version;
  c.max_package = config::build::update_max_package_bytes;
  c.blocking = call.runtime->blocking();
  c.emit = [&app](const records::SelfUpdateProgress& progress) {
    app.emit_all(std::string(progress_event), records::to_json_text(progress));
  };
  c.check_target = []() -> records::Result<void, host::update::UpdateError> {
    auto target = host::update::running_program();
    if (!target) return records::Err{target.error()};
    return host::update::check_owner(*target);
  };
  c.install = [&app](const std::filesystem::path& package) {
    return install_and_restart(package, [&app](int code) { app.exit(code); });
  };
  return c;
}

}  // namespace

asio::awaitable<main::Answer> bodies::check_quillmar_update(main::Invocation& call) {
  auto& state = main::state<SelfUpdateState>(call, "state");
  auto& telemetry = main::state<telemetry::Telemetry>(call, "telemetry");
  auto offer = co_await check_update(state, telemetry, context_of(call));
  if (!offer) co_return main::reject_text(offer.error().text());
  co_return main::resolve_json(*offer);
}

asio::awaitable<main::Answer> bodies::install_quillmar_update(main::Invocation& call) {
  auto& state = main::state<SelfUpdateState>(call, "state");
  auto& telemetry = main::state<telemetry::Telemetry>(call, "telemetry");
  auto installed = co_await install_update(state, telemetry, context_of(call));
  if (!installed) co_return main::reject_text(installed.error().text());
  // The program is ending; the page will not see this.
  co_return main::resolve_null();
}

main::Answer bodies::cancel_quillmar_update(main::Invocation& call) {
  cancel_update(main::state<SelfUpdateState>(call, "state"));
  return main::resolve_null();
}

void register_commands(main::CommandRegistry& registry) {
  registry.task("check_quillmar_update", &bodies::check_quillmar_update);
  registry.task("install_quillmar_update", &bodies::install_quillmar_update);
  registry.quick("cancel_quillmar_update", &bodies::cancel_quillmar_update);
}

}  // namespace app::self_update
