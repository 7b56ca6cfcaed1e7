#include "app/engines/bodies.hpp"

#include <optional>
#include <string>

#include "app/engines/overview.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/session/program_context.hpp"
#include "app/startup/pending_states.hpp"
#include "host/process_list.hpp"

namespace app::engines {
namespace {

main::Answer overview_answer(const records::Result<EngineOverview, std::string>& overview) {
  if (!overview) return main::reject_text(overview.error());
  return main::resolve_json(*overview);
}

}  // namespace

main::Answer bodies::engine_overview(main::Invocation& call) {
  const app::session::ProgramContext program;
  return overview_answer(engines::engine_overview(call.args.get<std::string>("path"),
                                                  call.args.get<std::optional<records::EngineChoice>>("savedEngine"),
                                                  program.context()));
}

main::Answer bodies::select_engine(main::Invocation& call) {
  const app::session::ProgramContext program;
  host::ProcProcessList processes;
  const auto gate = call.app().state<app::startup::EngineInstallGate>();
  const bool install_running = gate && gate->slot_taken.load();
  return overview_answer(engines::select_engine(call.args.get<std::string>("path"),
                                                call.args.get<records::EngineChoice>("engine"), program.context(),
                                                processes, install_running));
}

main::Answer bodies::cancel_openmohaa_install(main::Invocation& call) {
  main::state<app::startup::OfferBook>(call, "state").cancel.store(true);
  return main::resolve_null();
}

main::Answer bodies::cancel_reborn_install(main::Invocation& call) {
  main::state<app::startup::RebornCancel>(call, "cancel").cancelled.store(true);
  return main::resolve_null();
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("engine_overview", &bodies::engine_overview);
  registry.quick("select_engine", &bodies::select_engine);
  registry.quick("cancel_openmohaa_install", &bodies::cancel_openmohaa_install);
  registry.quick("cancel_reborn_install", &bodies::cancel_reborn_install);
}

}  // namespace app::engines
