#include "app/self_update/bodies.hpp"

#include <memory>
#include <string>

#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/self_update/operations.hpp"
#include "config/build_settings.hpp"
#include "host/update/install.hpp"
#include "records/json/json.hpp"

namespace app::self_update {
namespace {

UpdateContext context_of(shell::App& app, main::CommandRuntime& runtime) {
  UpdateContext c;
  if (const auto settings = app.state<main::BuildSettings>()) {
    c.public_key = settings->update_pubkey;
    c.manifest_url = settings->update_manifest;
    c.ca_file = settings->tls_ca_file;
  }
  c.current_version = app.identity().version;
  c.max_package = config::build::update_max_package_bytes;
  c.blocking = runtime.blocking();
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

namespace bodies {

// Asks the manifest for a newer signed release and keeps what it found:
// the offer {"version", "current_version"}, or null.
asio::awaitable<main::Answer> check_quillmar_update(shell::App& app, SelfUpdateState& state,
                                                    telemetry::Telemetry& telemetry, main::CommandRuntime& runtime) {
  auto offer = co_await check_update(state, telemetry, context_of(app, runtime));
  if (!offer) co_return main::reject_text(offer.error().text());
  co_return main::resolve_json(*offer);
}

// Downloads, verifies and installs the checked release, then ends the
// program; answers only when it could not.
asio::awaitable<main::Answer> install_quillmar_update(shell::App& app, SelfUpdateState& state,
                                                      telemetry::Telemetry& telemetry, main::CommandRuntime& runtime) {
  auto installed = co_await install_update(state, telemetry, context_of(app, runtime));
  if (!installed) co_return main::reject_text(installed.error().text());
  // The program is ending; the page will not see this.
  co_return main::resolve_null();
}

// Stops a download in progress; null, always.
main::Answer cancel_quillmar_update(SelfUpdateState& state) {
  cancel_update(state);
  return main::resolve_null();
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability update{"self-update", "Updating Quillmar is"};
  registry.task<&bodies::check_quillmar_update>("check_quillmar_update", update);
  registry.task<&bodies::install_quillmar_update>("install_quillmar_update", update);
  registry.quick<&bodies::cancel_quillmar_update>("cancel_quillmar_update", update);
}

}  // namespace app::self_update
