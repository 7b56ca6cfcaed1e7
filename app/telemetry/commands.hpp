// The telemetry set-up of the start-up hook and the three privacy commands.
#pragma once

#include <memory>

#include "app/telemetry/service.hpp"
#include "records/result.hpp"
#include "records/telemetry_choice.hpp"
#include "records/ui_event.hpp"

namespace shell {
class App;
}

namespace app::telemetry {

// The second step of the set-up hook, right after the log: builds this
// run's service from the build settings and the per-user configuration
// folder, installs the crash hook and sends the start-up reports. The hook
// then registers the result: `app.manage(app::telemetry::set_up(app))`.
std::shared_ptr<Telemetry> set_up(shell::App& app, Environment environment = {});

// Captures through the registered service; dropped when there is none.
void capture_via_app(shell::App& app, const records::TelemetryEvent& event);

// telemetry_status
records::TelemetryStatus telemetry_status(const Telemetry& telemetry);
// set_telemetry_shared: logs INFO "telemetry choice changed" on every call;
// rejects with the save error's text.
records::Result<records::TelemetryStatus, std::string> set_telemetry_shared(Telemetry& telemetry, bool shared);
// track_event: an interface event, captured (the gated ones at most once a run).
void track_event(Telemetry& telemetry, const records::UiEvent& event);

}  // namespace app::telemetry
