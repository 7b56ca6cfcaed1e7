#include "app/telemetry/bodies.hpp"

#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/telemetry/commands.hpp"
#include "records/json/writer.hpp"
#include "records/ui_event.hpp"

namespace app::telemetry {

main::Answer bodies::telemetry_status(main::Invocation& call) {
  auto& telemetry = main::state<Telemetry>(call, "telemetry");
  return main::resolve_json(telemetry::telemetry_status(telemetry));
}

main::Answer bodies::set_telemetry_shared(main::Invocation& call) {
  auto& telemetry = main::state<Telemetry>(call, "telemetry");
  auto status = telemetry::set_telemetry_shared(telemetry, call.args.get<bool>("shared"));
  if (!status) return main::reject_text(status.error());
  return main::resolve_json(*status);
}

main::Answer bodies::track_event(main::Invocation& call) {
  auto& telemetry = main::state<Telemetry>(call, "telemetry");
  telemetry::track_event(telemetry, call.args.get<records::UiEvent>("event"));
  return main::resolve_null();
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("telemetry_status", &bodies::telemetry_status);
  registry.quick("set_telemetry_shared", &bodies::set_telemetry_shared);
  registry.quick("track_event", &bodies::track_event);
}

}  // namespace app::telemetry
