#include "app/telemetry/bodies.hpp"

#include "app/main/command_registry.hpp"
#include "app/telemetry/commands.hpp"
#include "records/ui_event.hpp"

namespace app::telemetry {
namespace bodies {

// The status of the service, which the command reads as registered state.
records::TelemetryStatus status_of(Telemetry& telemetry) { return telemetry::telemetry_status(telemetry); }

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability statistics{"telemetry", "Usage statistics are"};
  registry.quick<&telemetry::track_event>("track_event", statistics, main::keys("event"));
  registry.quick<&bodies::status_of>("telemetry_status", statistics);
  registry.quick<&telemetry::set_telemetry_shared>("set_telemetry_shared", statistics, main::keys("shared"));
}

}  // namespace app::telemetry
