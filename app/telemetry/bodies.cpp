#include "app/telemetry/bodies.hpp"

#include "app/main/command_registry.hpp"
#include "app/telemetry/commands.hpp"
#include "records/json/writer.hpp"
#include "records/ui_event.hpp"

namespace app::telemetry {
namespace bodies {

main::Answer telemetry_status(Telemetry& telemetry) {
  return main::resolve_json(telemetry::telemetry_status(telemetry));
}

main::Answer set_telemetry_shared(bool shared, Telemetry& telemetry) {
  auto status = telemetry::set_telemetry_shared(telemetry, shared);
  if (!status) return main::reject_text(status.error());
  return main::resolve_json(*status);
}

main::Answer track_event(records::UiEvent event, Telemetry& telemetry) {
  telemetry::track_event(telemetry, event);
  return main::resolve_null();
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability statistics{"telemetry", "Usage statistics are"};
  registry.quick<&bodies::track_event>("track_event", statistics, main::keys("event"));
  registry.quick<&bodies::telemetry_status>("telemetry_status", statistics);
  registry.quick<&bodies::set_telemetry_shared>("set_telemetry_shared", statistics, main::keys("shared"));
}

}  // namespace app::telemetry
