/*
 * Runs the preview and the install-and-launch commands: each is a coroutine that turns the page's
 * arguments and the program's shared state into inputs, awaits the work and answers JSON text or a
 * rejection. A preview goes from server row to content folders to build, then leaves a copy in the
 * join cache, which the install command is handed in turn. That command first bundles its outside
 * work into a set of callables, so the join reaches the program's services through them. State
 * passed by reference must outlive the coroutine; values live in its frame.
 */
#include "app/join/bodies.hpp"

#include <memory>
#include <utility>

#include "app/build_features/features.hpp"
#include "app/join/cache.hpp"
#include "app/join/content/installers.hpp"
#include "app/join/content_target.hpp"
#include "app/join/install_and_launch.hpp"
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
#include "core/launch_arguments.hpp"
#include "platform/engine/launch_layout.hpp"
#include "records/rejection.hpp"

namespace app::join {

namespace {
constexpr std::string_view join_target = "quillmar_app::join";
}  // namespace

// The session is resolved to an installation first, because the folders are derived from its root.
// When that fails, the error is worded for the host profile in the context. Both callers in this
// code pass NotRequired in place of the declared default.
records::Result<std::vector<std::filesystem::path>, std::string> session_content_directories(
    const records::Session& session, const session::SessionContext& context, session::ProgramNeed need) {
  auto installation = session::resolve_session(session, context, need);
  if (!installation) return records::Err{installation.error().message(context.profile)};
  return platform::engine::content_directories(installation->root, session.game, core::game_engine_of(session.engine),
                                               context.profile);
}

namespace bodies {

// The session is held by value because it is read again after the build may have suspended this
// coroutine. The cache is only a reference, so it must still exist at that point.
asio::awaitable<main::Answer> preview_join(records::Session session, std::string address,
                                           main::Channel<records::PreviewProgress> progress, JoinCache& cache,
                                           servers::ServerListState& listing, main::BuildSettings settings,
                                           main::CommandRuntime& runtime) {
  logs::info(join_target, "building join preview",
             {{"address", address},
              {"game", std::string(session.game.wire_name())},
              {"engine", std::string(session.engine.wire_name())}});

  // The row is looked up before the folders, so a server without one is rejected before the
  // session is resolved.
  auto row = servers::preview_row(listing, address, session.game);
  if (!row) co_return main::reject_text(row.error());

  const app::session::ProgramContext program;
  auto folders = session_content_directories(session, program.context(), session::ProgramNeed::NotRequired);
  if (!folders) co_return main::reject_text(folders.error());

  // The session is copied rather than moved because the cache entry is keyed by it after the
  // build. The progress callable keeps its own copy of the channel, so it does not lean on this
  // frame's parameter.
  preview::PreviewInputs inputs{
      .session = session,
      .server = std::move(*row),
      .content_folders = std::move(*folders),
      .mohdb_api = std::string(settings.hosts_mohdb_api),
      .ca_file = std::string(settings.tls_ca_file),
      .progress = [progress](const records::PreviewProgress& step) { progress.send(serialize_preview_progress(step)); },
      .catalogue = build_features::catalogue_available(settings),
  };
  auto built = co_await preview::build_preview(runtime.blocking(), std::move(inputs));
  if (!built) co_return main::reject_text(built.error());

  // The cache takes a copy since the preview must still be written as JSON below. Storing comes
  // first, so a preview that fails to serialize is held for the next join all the same.
  cache_preview(cache, session, *built);
  auto text = join_preview_to_json(*built);
  if (!text) co_return main::reject_text(records::json_error_text(text.error()));
  co_return std::move(*text);
}

}  // namespace bodies

namespace {

// The join's steps as the program runs them.
JoinSteps program_join_steps(shell::App& app, const main::BuildSettings& settings,
                             std::shared_ptr<main::CommandRuntime> runtime,
                             std::shared_ptr<telemetry::Telemetry> telemetry) {
  // This context is a local that ends with the function, while the callables run later. Its
  // profile and packages are therefore copied into shared objects, owned jointly by the steps and
  // the closures that use them.
  const app::session::ProgramContext program(settings);
  auto profile = std::make_shared<const host::HostProfile>(program.profile);
  auto reborn = std::make_shared<const core::platform::reborn::RebornPackages>(program.reborn);
  const std::string& mohdb_api = settings.hosts_mohdb_api;
  const bool catalogue = build_features::catalogue_available(settings);
  const std::string& ca_file = settings.tls_ca_file;
  shell::App* handle = &app;

  JoinSteps steps;
  steps.profile = profile;
  steps.reborn = reborn;
  // Captures are copies, including the two strings bound by reference above, because the settings
  // may be gone when this runs. The lambda is a coroutine and its captures stay in the closure
  // object, not in the coroutine frame, so the steps holding it must outlive the await. Its
  // reference parameters must last as long.
  steps.build_preview = [runtime, profile, reborn, mohdb_api, catalogue, ca_file](
                            const records::Session& session,
                            const records::Server& row) -> asio::awaitable<records::Result<JoinPreview, std::string>> {
    auto folders = session_content_directories(session, {*profile, *reborn}, session::ProgramNeed::NotRequired);
    if (!folders) co_return records::Err{folders.error()};
    // The progress callable is empty here: a preview built during a join has no page channel to
    // report to.
    preview::PreviewInputs inputs{
        .session = session,
        .server = row,
        .content_folders = std::move(*folders),
        .mohdb_api = mohdb_api,
        .ca_file = ca_file,
        .progress = {},
        .catalogue = catalogue,
    };
    co_return co_await preview::build_preview(runtime->blocking(), std::move(inputs));
  };
  steps.lookup_trovanex = [runtime, ca_file](
                              std::vector<std::filesystem::path> folders,
                              const records::Server& row) -> asio::awaitable<std::optional<TrovanexPreview>> {
    co_return co_await preview::lookup_trovanex(runtime->blocking(), std::move(folders), row, ca_file);
  };
  steps.content_target = [profile, reborn](const records::Session& session) {
    return content_target(session, {*profile, *reborn});
  };
  // The runtime is moved into this closure because it is the last to need it; the earlier ones
  // already hold copies. A step that uses the runtime must be set up above this point, or it would
  // capture a null pointer. The environment is made once, now, and reused for each install.
  steps.install_candidates =
      [runtime = std::move(runtime), environment = install_environment(app, settings)](
          const std::filesystem::path& target, const records::CatalogueResolutionPass& pass,
          const std::set<std::uint64_t>& selection,
          const records::Server& row) -> asio::awaitable<records::Result<CandidateInstall, content::ContentFailure>> {
    co_return co_await content::install_map_candidates(runtime->blocking(), target, pass, selection, row, environment);
  };
  // Services are built anew for each launch from a plain pointer, so the app must outlive these
  // steps.
  steps.launch = [handle](const records::Session& session, const core::ServerEndpoint& address,
                          std::string_view hostname) {
    auto services = launch::app_launch_services(*handle);
    return launch::launch_client(session, address, hostname, services);
  };
  steps.capture = telemetry::reporter(std::move(telemetry));
  return steps;
}

}  // namespace

namespace bodies {

asio::awaitable<main::Answer> install_and_launch(records::Session session, std::string address,
                                                 std::vector<std::uint64_t> selected_candidate_ids,
                                                 bool accept_incomplete, std::optional<records::JoinSource> source,
                                                 shell::App& app, JoinCache& cache, servers::ServerListState& listing,
                                                 std::shared_ptr<telemetry::Telemetry> telemetry,
                                                 main::BuildSettings settings,
                                                 std::shared_ptr<main::CommandRuntime> runtime) {
  JoinRequest request{
      .session = std::move(session),
      .address = std::move(address),
      .selected_candidate_ids = std::move(selected_candidate_ids),
      .accept_incomplete = accept_incomplete,
      .source = source,
  };
  // The steps stay in this coroutine's frame until the join below has finished, which keeps the
  // closures and their captures alive across its suspensions.
  auto steps = program_join_steps(app, settings, std::move(runtime), std::move(telemetry));

  // The qualified name selects the join function outside this namespace, not this coroutine of the
  // same name.
  auto joined = co_await app::join::install_and_launch(std::move(request), cache, listing, steps);
  if (!joined) co_return main::reject_text(std::move(joined.error().message));
  auto text = join_result_to_json(*joined);
  if (!text) co_return main::reject_text(records::json_error_text(text.error()));
  co_return std::move(*text);
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability join{"join", "Joining servers is"};
  // The keys follow the order of the body's leading parameters, so "onProgress" stands for the
  // progress channel. Reordering either side alone would mismatch them; the parameters after these
  // have no key.
  registry.task<&bodies::preview_join>("preview_join", join, main::keys("session", "address", "onProgress"));
  register_server_files_command(registry, join);
  registry.task<&bodies::install_and_launch>(
      "install_and_launch", join,
      main::keys("session", "address", "selectedCandidateIds", "acceptIncomplete", "source"));
}

}  // namespace app::join
