/*
 * Binds the engine commands to the registry and gives each call what the engine code needs:
 * executor, host profile, process list, progress and logging callbacks. The bodies decide little
 * themselves; they assemble services, await or call the function that does the work, and turn its
 * result into an answer. Calls meet only in shared objects passed by reference: the install gate,
 * the offer book and the cancel flags. Cancelling therefore just sets an atomic flag that the
 * install was given.
 */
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
#include "app/main/command_runtime.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "host/display_path.hpp"
#include "host/process_list.hpp"
#include "host/run_blocking.hpp"
#include "platform/engine/runner_check.hpp"
#include "platform/engine/runner_verdict.hpp"
#include "records/enums.hpp"

namespace app::engines {
namespace {

constexpr const char* engines_target = "quillmar_app::engines";

// Needs no captured state, so its plain address can serve as the Reborn install's callback.
void log_kept_backup(const std::filesystem::path& kept, const std::filesystem::path& destination) {
  logs::warn(engines_target, "kept the old file beside its destination after a failed roll-back",
             {{"backup", host::display_path(kept)}, {"destination", host::display_path(destination)}});
}

// What the OpenMoHAA commands reach, for one call.
struct CallServices {
  // The services keep a raw pointer to this member, so the object must stay where it was built: a
  // copy's services would still point into the first one.
  host::HostProfile profile = app::session::program_profile();
  std::shared_ptr<host::ProcessList> processes;
  openmohaa::OpenMohaaServices services;

  CallServices(const main::BuildSettings& settings, main::CommandRuntime& runtime) {
    // The temporary context ends with this statement. The shared pointer kept in the member is
    // what keeps the list alive for the raw pointer set below.
    processes = app::session::ProgramContext(settings).processes();
    services.blocking = runtime.blocking();
    services.client.code_api = settings.hosts_code_api;
    services.client.project_page = settings.openmohaa_page;
    services.client.ca_file = settings.tls_ca_file;
    services.profile = &profile;
    services.processes = processes.get();
    services.backup_kept = [](const std::filesystem::path& kept, const std::filesystem::path& destination) {
      logs::warn(engines_target, "kept the old file beside its destination after a failed roll-back",
                 {{"backup", host::display_path(kept)}, {"destination", host::display_path(destination)}});
    };
  }
};

}  // namespace

namespace bodies {

// The path and settings come by value because a coroutine can outlive its caller's arguments; the
// offer book and the runtime are references and must last until it ends.
asio::awaitable<records::Result<platform::engine::OpenMohaaStatus, records::OpenMohaaFailure>> openmohaa_status(
    std::string path, records::ReleaseChannel channel, openmohaa::OfferBook& offers, main::BuildSettings settings,
    main::CommandRuntime& runtime) {
  // Lives in the coroutine's frame, so the pointers inside its services hold until the awaited
  // call is done.
  CallServices context(settings, runtime);
  co_return co_await openmohaa::openmohaa_status(context.services, path, channel, offers);
}

asio::awaitable<records::Result<platform::engine::OpenMohaaInstallResult, records::OpenMohaaFailure>> install_openmohaa(
    std::string path, std::uint64_t offer_id, shell::App& app, EngineInstallGate& gate, openmohaa::OfferBook& offers,
    std::shared_ptr<telemetry::Telemetry> telemetry, main::BuildSettings settings, main::CommandRuntime& runtime) {
  CallServices context(settings, runtime);
  // Holds the app by reference, so the app must outlive the install. Each step goes out as JSON
  // text under the install event's name.
  context.services.progress = [&app](const records::DownloadProgress& progress) {
    app.emit_all(std::string(openmohaa::install_event), records::to_json_text(progress));
  };
  context.services.report = openmohaa::install_reporter(std::move(telemetry));
  co_return co_await openmohaa::install_openmohaa(context.services, path, offer_id, gate, offers);
}

asio::awaitable<main::Answer> install_reborn(std::string path, shell::App& app, EngineInstallGate& gate,
                                             reborn::RebornCancel& cancel,
                                             std::shared_ptr<telemetry::Telemetry> telemetry,
                                             main::BuildSettings settings, const app::session::ProgramContext& program,
                                             main::CommandRuntime& runtime) {
  // Kept in a local until the install ends, since the services carry only the raw pointer.
  const auto processes = program.processes();
  reborn::RebornServices services;
  services.blocking = runtime.blocking();
  // Points into the program context, as does the package setting below; unlike the OpenMoHAA
  // calls, this one makes no profile of its own.
  services.profile = &program.profile;
  services.processes = processes.get();
  services.packages = &program.reborn;
  services.ca_file = settings.tls_ca_file;
  services.progress = [&app](const records::DownloadProgress& progress) {
    app.emit_all(std::string(reborn::install_event), records::to_json_text(progress));
  };
  services.backup_kept = &log_kept_backup;
  services.telemetry = std::move(telemetry);
  auto result = co_await reborn::install_reborn(services, path, gate, cancel.cancelled);
  // The error is a pair, and only its text goes to the caller.
  if (!result) co_return main::reject_text(result.error().second);
  co_return main::resolve_json(*result);
}

// Whether the Windows runner starts a 32-bit Windows program: the verdict
// kept for this Wine build, else a check (up to a minute) whose verdict is kept.
asio::awaitable<platform::engine::RunnerCheck> check_windows_runner(shell::App& app,
                                                                    const app::session::ProgramContext& program,
                                                                    asio::any_io_executor blocking) {
  const host::HostProfile& profile = program.context().profile;
  const auto file = std::filesystem::path(app.folders().data) / platform::engine::runner_verdicts_name;
  // The lambda takes the profile and the file by reference. That holds because this coroutine
  // stays suspended, with both alive, until the blocking call returns.
  auto known = co_await host::run_blocking<platform::engine::KnownRunner>(std::move(blocking), [&profile, &file] {
    host::SystemLauncher launcher(profile.windows_runner);
    return platform::engine::known_windows_runner(profile, launcher, file);
  });
  const auto& check = known.check;
  // A problem with the kept verdicts is logged only; the check's answer is still returned.
  if (!known.problem.empty()) logs::warn(engines_target, "the Windows runner's verdicts", {{"error", known.problem}});
  // A remembered verdict is not logged again as a check, so this entry appears only when the
  // runner was really tried.
  if (check.runner && !known.remembered) {
    logs::info(engines_target, "checked the Windows runner", {{"runner", *check.runner}, {"output", known.output}});
  }
  // Anything but a definite true counts here, so a check without a verdict warns too. Without a
  // runner there is nothing to warn about. Remembered verdicts are not exempt, so the warning can
  // repeat on later calls.
  if (check.starts_32bit != true && check.runner) {
    logs::warn(engines_target, "the Windows runner did not start a 32-bit program",
               {{"runner", *check.runner}, {"detail", check.detail}});
  }
  co_return check;
}

records::Result<EngineOverview, std::string> engine_overview(const std::string& path,
                                                             const std::optional<records::EngineChoice>& saved_engine,
                                                             const app::session::ProgramContext& program) {
  // The namespace is spelled out because the function of the same name in bodies would otherwise
  // hide the one meant.
  return engines::engine_overview(path, saved_engine, program.context());
}

records::Result<EngineOverview, std::string> select_engine(const std::string& path, records::EngineChoice engine,
                                                           shell::App& app,
                                                           const app::session::ProgramContext& program) {
  const auto processes = program.processes();
  const auto gate = app.state<EngineInstallGate>();
  // Either engine's install counts, OpenMoHAA's or Reborn's; if no gate is registered, none is
  // taken to be running.
  const bool install_running = gate && gate->holder.load() != EngineInstall::None;
  return engines::select_engine(path, engine, program.context(), *processes, install_running);
}

// Only leaves a request. An install clears the flag once it holds the gate, so a cancel sent while
// none is running does not stop the next one.
void cancel_openmohaa_install(openmohaa::OfferBook& offers) { offers.cancel_requested.store(true); }

void cancel_reborn_install(reborn::RebornCancel& cancel) { cancel.cancelled.store(true); }

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  // All three share the key "engines" and differ in the phrase, which stops at "is" and so needs a
  // continuation.
  constexpr main::Availability choosing{"engines", "Choosing the game's engine is"};
  constexpr main::Availability openmohaa{"engines", "Installing OpenMoHAA is"};
  constexpr main::Availability reborn{"engines", "Installing Reborn is"};
  // The keys stand in the order of the body's first parameters, so the two must change together.
  // Parameters such as the app or the gate have no key. Bodies that return an awaitable are
  // registered as tasks, the others as quick commands.
  registry.quick<&bodies::engine_overview>("engine_overview", choosing, main::keys("path", "savedEngine"));
  registry.quick<&bodies::select_engine>("select_engine", choosing, main::keys("path", "engine"));
  registry.task<&bodies::openmohaa_status>("openmohaa_status", openmohaa, main::keys("path", "channel"));
  registry.task<&bodies::install_openmohaa>("install_openmohaa", openmohaa, main::keys("path", "offerId"));
  registry.quick<&bodies::cancel_openmohaa_install>("cancel_openmohaa_install", openmohaa);
  registry.task<&bodies::install_reborn>("install_reborn", reborn, main::keys("path"));
  registry.task<&bodies::check_windows_runner>("check_windows_runner", choosing);
  registry.quick<&bodies::cancel_reborn_install>("cancel_reborn_install", reborn);
}

}  // namespace app::engines
