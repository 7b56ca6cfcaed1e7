#include "app/engines/bodies.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/engines/install_gate.hpp"
#include "app/engines/openmohaa/commands.hpp"
#include "app/engines/openmohaa/offers.hpp"
#include "app/engines/overview.hpp"
#include "app/engines/reborn/cancel.hpp"
#include "app/engines/reborn/install.hpp"
#include "app/logs/event.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/session/program_context.hpp"
#include "host/display_path.hpp"
#include "host/process_list.hpp"
#include "host/run_blocking.hpp"
#include "platform/engine/runner_check.hpp"
#include "records/enums.hpp"

namespace app::engines {
namespace {

constexpr const char* engines_target = "quillmar_app::engines";

void log_kept_backup(const std::filesystem::path& kept, const std::filesystem::path& destination) {
  logs::warn(engines_target, "kept the old file beside its destination after a failed roll-back",
             {{"backup", host::display_path(kept)}, {"destination", host::display_path(destination)}});
}

// What the OpenMoHAA commands reach, for one call.
struct CallServices {
  host::HostProfile profile = app::session::program_profile();
  std::shared_ptr<host::ProcessList> processes;
  openmohaa::OpenMohaaServices services;

  explicit CallServices(main::Invocation& call) {
    const auto stored = call.app().state<main::BuildSettings>();
    const main::BuildSettings settings = stored ? *stored : main::BuildSettings::from_build();
    processes = app::session::ProgramContext(settings).processes();
    services.blocking = call.runtime->blocking();
    services.client.code_api = settings.get("hosts.code_api");
    services.client.project_page = settings.get("openmohaa.page");
    services.client.ca_file = settings.get("tls.ca_file");
    services.profile = &profile;
    services.processes = processes.get();
    services.backup_kept = [](const std::filesystem::path& kept, const std::filesystem::path& destination) {
      logs::warn(engines_target, "kept the old file beside its destination after a failed roll-back",
                 {{"backup", host::display_path(kept)}, {"destination", host::display_path(destination)}});
    };
  }
};

// The run's settings, the compiled ones when none were registered.
main::BuildSettings run_settings(main::Invocation& call) {
  const auto stored = call.app().state<main::BuildSettings>();
  return stored ? *stored : main::BuildSettings::from_build();
}

main::Answer overview_answer(const records::Result<EngineOverview, std::string>& overview) {
  if (!overview) return main::reject_text(overview.error());
  return main::resolve_json(*overview);
}

}  // namespace

asio::awaitable<main::Answer> bodies::openmohaa_status(main::Invocation& call) {
  CallServices context(call);
  auto status = co_await openmohaa::openmohaa_status(context.services, call.args.get<std::string>("path"),
                                                     call.args.get<records::ReleaseChannel>("channel"),
                                                     main::state<openmohaa::OfferBook>(call, "state"));
  if (!status) co_return main::reject_record(status.error());
  co_return main::resolve_json(*status);
}

asio::awaitable<main::Answer> bodies::install_openmohaa(main::Invocation& call) {
  CallServices context(call);
  auto& app = call.app();
  context.services.progress = [&app](const records::DownloadProgress& progress) {
    app.emit_all(std::string(openmohaa::INSTALL_EVENT), records::to_json_text(progress));
  };
  context.services.report =
      openmohaa::install_reporter(call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry"));
  auto result = co_await openmohaa::install_openmohaa(
      context.services, call.args.get<std::string>("path"), call.args.get<std::uint64_t>("offerId"),
      main::state<EngineInstallGate>(call, "gate"), main::state<openmohaa::OfferBook>(call, "state"));
  if (!result) co_return main::reject_record(result.error());
  co_return main::resolve_json(*result);
}

asio::awaitable<main::Answer> bodies::install_reborn(main::Invocation& call) {
  const main::BuildSettings settings = run_settings(call);
  const app::session::ProgramContext program(settings);
  const auto processes = program.processes();
  auto& app = call.app();
  reborn::RebornServices services;
  services.blocking = call.runtime->blocking();
  services.profile = &program.profile;
  services.processes = processes.get();
  services.packages = &program.reborn;
  services.ca_file = settings.get("tls.ca_file");
  services.progress = [&app](const records::DownloadProgress& progress) {
    app.emit_all(std::string(reborn::INSTALL_EVENT), records::to_json_text(progress));
  };
  services.backup_kept = &log_kept_backup;
  services.telemetry = call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry");
  auto result = co_await reborn::install_reborn(services, call.args.get<std::string>("path"),
                                                main::state<EngineInstallGate>(call, "gate"),
                                                main::state<reborn::RebornCancel>(call, "cancel").cancelled);
  if (!result) co_return main::reject_text(result.error().second);
  co_return main::resolve_json(*result);
}

asio::awaitable<main::Answer> bodies::check_windows_runner(main::Invocation& call) {
  const app::session::ProgramContext program(run_settings(call));
  const host::HostProfile& profile = program.context().profile;
  auto check = co_await host::run_blocking<platform::engine::RunnerCheck>(call.runtime->blocking(), [&profile] {
    host::SystemLauncher launcher(profile.windows_runner);
    return platform::engine::check_windows_runner(profile, launcher);
  });
  if (check.starts_32bit != true && check.runner) {
    logs::warn(engines_target, "the Windows runner did not start a 32-bit program",
               {{"runner", *check.runner}, {"detail", check.detail}});
  }
  co_return main::resolve_json(check);
}

main::Answer bodies::engine_overview(main::Invocation& call) {
  const app::session::ProgramContext program(run_settings(call));
  return overview_answer(engines::engine_overview(call.args.get<std::string>("path"),
                                                  call.args.get<std::optional<records::EngineChoice>>("savedEngine"),
                                                  program.context()));
}

main::Answer bodies::select_engine(main::Invocation& call) {
  const app::session::ProgramContext program(run_settings(call));
  const auto processes = program.processes();
  const auto gate = call.app().state<EngineInstallGate>();
  const bool install_running = gate && gate->holder.load() != EngineInstall::None;
  return overview_answer(engines::select_engine(call.args.get<std::string>("path"),
                                                call.args.get<records::EngineChoice>("engine"), program.context(),
                                                *processes, install_running));
}

main::Answer bodies::cancel_openmohaa_install(main::Invocation& call) {
  main::state<openmohaa::OfferBook>(call, "state").cancel_requested.store(true);
  return main::resolve_null();
}

main::Answer bodies::cancel_reborn_install(main::Invocation& call) {
  main::state<reborn::RebornCancel>(call, "cancel").cancelled.store(true);
  return main::resolve_null();
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("engine_overview", &bodies::engine_overview);
  registry.quick("select_engine", &bodies::select_engine);
  registry.task("openmohaa_status", &bodies::openmohaa_status);
  registry.task("install_openmohaa", &bodies::install_openmohaa);
  registry.quick("cancel_openmohaa_install", &bodies::cancel_openmohaa_install);
  registry.task("install_reborn", &bodies::install_reborn);
  registry.task("check_windows_runner", &bodies::check_windows_runner);
  registry.quick("cancel_reborn_install", &bodies::cancel_reborn_install);
}

}  // namespace app::engines
