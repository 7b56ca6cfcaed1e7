// install_server_files: the server's own package list read again, its
// missing packages installed into the game, and a fresh preview built,
// kept in the join cache and answered with the packages that failed.
#include <utility>

#include "app/build_features/features.hpp"
#include "app/installed/record.hpp"
#include "app/join/bodies.hpp"
#include "app/join/cache.hpp"
#include "app/join/content/installers.hpp"
#include "app/join/content_target.hpp"
#include "app/join/install_environment.hpp"
#include "app/join/preview/build_preview.hpp"
#include "app/join/preview/lookup_trovanex.hpp"
#include "app/logs/event.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "records/rejection.hpp"
#include "records/telemetry_event.hpp"

namespace app::join {
namespace {

constexpr std::string_view content_log = "quillmar_app::join::content";
constexpr std::string_view no_list = "This server does not publish a server download list.";

// The analytics of a finished run: the first failure that is not a
// look-up's, with the number of such failures; else the installs.
void report_run(telemetry::Telemetry& telemetry, const content::JoinInstallOutcome& outcome) {
  namespace ev = records::telemetry_event;
  std::uint64_t failed = 0;
  const content::InstallFailure* first = nullptr;
  for (const auto& failure : outcome.failures) {
    // Look-up failures are left out of both the count and the choice of first. With two look-up
    // failures and one later failure, failed is 1; with look-up failures alone, first stays null
    // and the run is reported as completed.
    if (failure.stage == content::MapFailureStage::Lookup) continue;
    if (!first) first = &failure;
    ++failed;
  }
  if (first) {
    telemetry::capture(telemetry, ev::MapDownloadFailed{records::DownloadSource::ServerFiles, failed, first->stage,
                                                        first->error, std::nullopt});
  } else {
    telemetry::capture(telemetry, ev::MapDownloadCompleted{records::DownloadSource::ServerFiles,
                                                           outcome.installed.size(), std::nullopt});
  }
}

}  // namespace

content::InstallEnvironment install_environment(shell::App& app, const main::BuildSettings& settings) {
  content::InstallEnvironment environment;
  // The emitter keeps a reference to the app, so the app must outlive the environment and whatever
  // copies its emitter.
  environment.emit = [&app](std::string event, std::string json) { app.emit_all(std::move(event), std::move(json)); };
  environment.record = installed::record_path(app);
  environment.ca_file = settings.tls_ca_file;
  return environment;
}

namespace bodies {

// Works in stages: hold the server's row, resolve the content folders, read the list, install what
// is pending, then build the preview, which must come last to see the new files. A failed stage
// rejects the command, while failures of single packages are collected and answered beside the
// preview. The reference parameters must stay alive across every suspension.
asio::awaitable<main::Answer> install_server_files(records::Session session, std::string address,
                                                   main::Channel<records::PreviewProgress> progress, shell::App& app,
                                                   JoinCache& cache, servers::ServerListState& listing,
                                                   telemetry::Telemetry& telemetry, main::BuildSettings settings,
                                                   main::CommandRuntime& runtime) {
  namespace ev = records::telemetry_event;
  logs::info(content_log, "installing server files",
             {{"address", address},
              {"game", std::string(session.game.wire_name())},
              {"engine", std::string(session.engine.wire_name())}});

  // The row stays held (a refresh keeps it) until this call ends.
  auto held = servers::hold_row(listing, address, session.game);
  if (!held) co_return main::reject_text(held.error());
  const app::session::ProgramContext program;
  auto folders = session_content_directories(session, program.context());
  if (!folders) co_return main::reject_text(folders.error());
  const std::string& ca_file = settings.tls_ca_file;

  // The list is read afresh instead of being taken from an earlier preview, so the pending count
  // reflects the folders as they are now.
  auto list = co_await preview::lookup_trovanex(runtime.blocking(), *folders, held->server, ca_file);
  if (!list) co_return main::reject_text(std::string(no_list));

  std::vector<content::InstallFailure> failures;
  // A pending count of 0 has two meanings: every listed package is in place, or the list could not
  // be fetched or read. Only the second carries a non-result, which becomes one failure under the
  // list's own label. Both go on to the fresh preview.
  if (list->pending == 0) {
    if (list->non_result)
      failures.push_back({std::string(content::server_list_label), *list->non_result,
                          content::MapFailureStage::Manifest, content::MapDownloadError::Unknown});
  } else {
    // The target is resolved only when something is to be installed, so a session without one can
    // still get its preview when nothing is pending.
    auto target = content_target(session, program.context());
    if (!target) co_return main::reject_text(target.error());
    // Sent after the target is known, so a rejected target leaves no started event. Both outcomes
    // of the run below then send a failed or a completed event.
    telemetry::capture(telemetry,
                       ev::MapDownloadStarted{records::DownloadSource::ServerFiles, list->pending, std::nullopt});
    auto run = co_await content::install_server_packages(runtime.blocking(), *folders, target->path, *list,
                                                         install_environment(app, settings));
    if (!run) {
      const auto& failure = run.error();
      // When the run fails as a whole there are no failures per package to count, so the full
      // pending number is reported: 5 pending packages give a count of 5.
      telemetry::capture(telemetry, ev::MapDownloadFailed{records::DownloadSource::ServerFiles, list->pending,
                                                          failure.stage, failure.error, std::nullopt});
      co_return main::reject_text(failure.message);
    }
    // Must come before the next line, which moves the failures out of the run.
    report_run(telemetry, *run);
    failures = std::move(run->failures);
  }

  // The folders are moved because nothing below needs them, but the session is copied since the
  // cache call still uses it. The progress callback holds its own copy of the channel.
  preview::PreviewInputs inputs{
      .session = session,
      .server = held->server,
      .content_folders = std::move(*folders),
      .mohdb_api = std::string(settings.hosts_mohdb_api),
      .ca_file = ca_file,
      .progress = [progress](const records::PreviewProgress& step) { progress.send(serialize_preview_progress(step)); },
      .catalogue = build_features::catalogue_available(settings),
  };
  auto built = co_await preview::build_preview(runtime.blocking(), std::move(inputs));
  if (!built) co_return main::reject_text(built.error());
  // Cached before the preview is moved into the answer. The cache therefore has the new preview
  // even if writing the JSON then fails.
  cache_preview(cache, session, *built);

  // The answer's failures hold only a name and a reason; the stage and error kind serve the
  // analytics above and have no field here.
  auto text = server_files_result_to_json(ServerFilesResult{std::move(*built), content::failures_for_answer(failures)});
  if (!text) co_return main::reject_text(records::json_error_text(text.error()));
  co_return std::move(*text);
}

}  // namespace bodies

// The three keys follow the order of the body's first three parameters.
void register_server_files_command(main::CommandRegistry& registry, main::Availability join) {
  registry.task<&bodies::install_server_files>("install_server_files", join,
                                               main::keys("session", "address", "onPreviewProgress"));
}

}  // namespace app::join
