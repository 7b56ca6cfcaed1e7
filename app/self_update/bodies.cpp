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
asio::awaitable<records::Result<std::optional<records::UpdateOffer>, SelfUpdateError>> check_quillmar_update(
    shell::App& app, SelfUpdateState& state, telemetry::Telemetry& telemetry, main::CommandRuntime& runtime) {
  co_return co_await check_update(state, telemetry, context_of(app, runtime));
}

// Downloads, verifies and installs the checked release, then ends the
// program; answers only when it could not (the page will not see a null).
asio::awaitable<records::Result<void, SelfUpdateError>> install_quillmar_update(shell::App& app, SelfUpdateState& state,
                                                                                telemetry::Telemetry& telemetry,
                                                                                main::CommandRuntime& runtime) {
  co_return co_await install_update(state, telemetry, context_of(app, runtime));
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability update{"self-update", "Updating Quillmar is"};
  registry.task<&bodies::check_quillmar_update>("check_quillmar_update", update);
  registry.task<&bodies::install_quillmar_update>("install_quillmar_update", update);
  // Stops a download in progress; null, always.
  registry.quick<&cancel_update>("cancel_quillmar_update", update);
}

}  // namespace app::self_update
