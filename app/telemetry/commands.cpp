/*
 * Builds the run's telemetry service and carries the privacy commands to it. Set-up fills the gaps
 * in the given environment, loads the player's choice, then installs the crash hook and sends the
 * start-up reports before handing the service back. Interface events later go through a once-only
 * gate or straight to capture, depending on their kind.
 */
#include "app/telemetry/commands.hpp"

#include <filesystem>
#include <type_traits>

#include "app/logs/event.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_runtime.hpp"
#include "app/telemetry/crash.hpp"
#include "host/profile.hpp"
#include "shell/app.hpp"

namespace app::telemetry {

std::shared_ptr<Telemetry> set_up(shell::App& app, Environment environment) {
  const std::string version = app.identity().version;
  // Values the caller supplied win; only empty ones are filled in, so a test can pass its own
  // system name, spawner, random source or certificate file.
  if (environment.os.empty()) environment.os = std::string(host::platform_wire_name(host::EnginePlatform::Linux));
  if (!environment.spawn) {
    // With no runtime registered the spawner stays empty. The lambda holds its own copy of the
    // runtime handle, as it outlives this call.
    if (auto runtime = app.state<app::main::CommandRuntime>()) {
      environment.spawn = [runtime](std::function<void()> work) { runtime->spawn_blocking(std::move(work)); };
    }
  }
  const std::filesystem::path folder = app.folders().config;
  std::shared_ptr<Telemetry> telemetry;
  if (folder.empty() || !folder.is_absolute()) {
    logs::warn(service_target, "could not resolve the app config directory; telemetry is off",
               {{"error", "the per-user configuration folder is not known"}});
    // A service is built even without a folder, so the commands still find one; it has no client
    // and no choice, and is switched off.
    telemetry = std::make_shared<Telemetry>(std::filesystem::path{}, version, std::nullopt, std::nullopt, false,
                                            std::move(environment));
  } else {
    const auto built = app::main::run_settings(app);
    auto client = capture_client(built.analytics_address, built.analytics_key);
    if (environment.ca_file.empty()) environment.ca_file = built.tls_ca_file;
    // The random source is copied out and the choice loaded before the next line moves the client
    // and the environment away.
    RandomSource random = environment.random ? environment.random : RandomSource(&system_random);
    auto choice = load_choice(folder, client, random);
    telemetry = std::make_shared<Telemetry>(folder, version, std::move(client), choice, true, std::move(environment));
  }
  install_crash_hook(*telemetry);
  startup_reports(*telemetry);
  return telemetry;
}

void capture_via_app(shell::App& app, const records::TelemetryEvent& event) {
  // Looked up on each call, so an event captured before the service is registered is dropped
  // quietly.
  if (auto telemetry = app.state<Telemetry>()) capture(*telemetry, event);
}

records::TelemetryStatus telemetry_status(const Telemetry& telemetry) { return telemetry.status(); }

records::Result<records::TelemetryStatus, std::string> set_telemetry_shared(Telemetry& telemetry, bool shared) {
  logs::info(commands_target, "telemetry choice changed", {{"shared", shared}});
  // The status returned is the one the change itself produced; a failed save comes back as text.
  auto changed = set_choice(telemetry, shared);
  if (!changed) return records::Err{changed.error().text()};
  return *changed;
}

void track_event(Telemetry& telemetry, const records::UiEvent& event) {
  records::TelemetryEvent captured = records::from_ui_event(event);
  if (const auto* selected = std::get_if<records::ui_event::ServerSelected>(&event)) {
    (void)selected;
    capture_once(telemetry, Gate::ServerSelected, captured);
  } else if (const auto* opened = std::get_if<records::ui_event::SectionOpened>(&event)) {
    // Sections other than Admin share one gate: opening Admin, then two different other sections,
    // captures two events, not three.
    const Gate gate = opened->section == records::Section::Admin ? Gate::SectionAdmin : Gate::SectionContent;
    capture_once(telemetry, gate, captured);
  } else {
    capture(telemetry, captured);
  }
}

}  // namespace app::telemetry
