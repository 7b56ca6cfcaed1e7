#include "app/join/bodies.hpp"

#include <memory>
#include <utility>

#include "app/build_features/features.hpp"
#include "app/join/cache.hpp"
#include "app/join/content/installers.hpp"
#include "app/join/content_target.hpp"
#include "app/join/install_environment.hpp"
#include "app/join/install_and_launch.hpp"
#include "app/join/preview/lookup_trovanex.hpp"
#include "app/telemetry/service.hpp"
#include "app/join/preview/build_preview.hpp"
#include "app/logs/event.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "core/launch_arguments.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/program_context.hpp"
#include "platform/engine/launch_layout.hpp"
#include "records/rejection.hpp"

namespace app::join {

namespace {
constexpr std::string_view join_target = "quillmar_app::join";
}  // namespace

records::Result<std::vector<std::filesystem::path>, std::string> session_content_directories(
    const records::Session& session, const session::SessionContext& context) {
  auto installation = session::resolve_session(session, context);
  if (!installation) return records::Err{installation.error().message(context.profile)};
  return platform::engine::content_directories(installation->root, session.game, core::game_engine_of(session.engine),
                                               context.profile);
}

asio::awaitable<main::Answer> bodies::preview_join(main::Invocation& call) {
  const auto session = call.args.get<records::Session>("session");
  const auto address = call.args.get<std::string>("address");
  const auto progress = call.args.get<shell::ChannelSender>("onProgress");
  auto& cache = main::state<JoinCache>(call, "cache");
  auto& listing = main::state<servers::ServerListState>(call, "listing");
  logs::info(join_target, "building join preview",
             {{"address", address},
              {"game", std::string(session.game.wire_name())},
              {"engine", std::string(session.engine.wire_name())}});

  auto row = servers::preview_row(listing, address, session.game);
  if (!row) co_return main::reject_text(row.error());

  const app::session::ProgramContext program;
  auto folders = session_content_directories(session, program.context());
  if (!folders) co_return main::reject_text(folders.error());

  const auto stored = call.app().state<main::BuildSettings>();
  const auto settings = stored ? *stored : main::BuildSettings::from_build();
  preview::PreviewInputs inputs{
      .session = session,
      .server = std::move(*row),
      .content_folders = std::move(*folders),
      .mohdb_api = std::string(settings.get("hosts.mohdb_api")),
      .ca_file = std::string(settings.get("tls.ca_file")),
      .progress = [progress](const records::PreviewProgress& step) { progress.send(serialize_preview_progress(step)); },
      .catalogue = build_features::catalogue_available(settings),
  };
  auto built = co_await preview::build_preview(call.runtime->blocking(), std::move(inputs));
  if (!built) co_return main::reject_text(built.error());

  cache_preview(cache, session, *built);
  auto text = join_preview_to_json(*built);
  if (!text) co_return main::reject_text(records::json_error_text(text.error()));
  co_return std::move(*text);
}

namespace {

main::BuildSettings run_settings(const main::Invocation& call) {
  const auto stored = call.app().state<main::BuildSettings>();
  return stored ? *stored : main::BuildSettings::from_build();
}

// The join's steps as the program runs them.
JoinSteps program_join_steps(main::Invocation& call, std::shared_ptr<telemetry::Telemetry> telemetry) {
  const auto settings = run_settings(call);
  const app::session::ProgramContext program(settings);
  auto runtime = call.runtime;
  auto profile = std::make_shared<const host::HostProfile>(program.profile);
  auto reborn = std::make_shared<const core::platform::reborn::RebornPackages>(program.reborn);
  const std::string mohdb_api(settings.get("hosts.mohdb_api"));
  const bool catalogue = build_features::catalogue_available(settings);
  const std::string ca_file(settings.get("tls.ca_file"));
  shell::App* app = &call.app();

  JoinSteps steps;
  steps.profile = profile;
  steps.reborn = reborn;
  steps.build_preview = [runtime, profile, reborn, mohdb_api, catalogue, ca_file](
                            const records::Session& session,
                            const records::Server& row) -> asio::awaitable<records::Result<JoinPreview, std::string>> {
    auto folders = session_content_directories(session, {*profile, *reborn});
    if (!folders) co_return records::Err{folders.error()};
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
  steps.lookup_trovanex = [runtime, ca_file](std::vector<std::filesystem::path> folders, const records::Server& row)
      -> asio::awaitable<std::optional<TrovanexPreview>> {
    co_return co_await preview::lookup_trovanex(runtime->blocking(), std::move(folders), row, ca_file);
  };
  steps.content_target = [profile, reborn](const records::Session& session) {
    return content_target(session, {*profile, *reborn});
  };
  steps.install_candidates = [runtime, environment = install_environment(call)](const std::filesystem::path& target,
                                                    const records::CatalogueResolutionPass& pass,
                                                    const std::set<std::uint64_t>& selection, const records::Server& row)
      -> asio::awaitable<records::Result<CandidateInstall, content::ContentFailure>> {
    co_return co_await content::install_map_candidates(runtime->blocking(), target, pass, selection, row, environment);
  };
  steps.launch = [app](const records::Session& session, const core::ServerEndpoint& address, std::string_view hostname) {
    auto services = launch::app_launch_services(*app);
    return launch::launch_client(session, address, hostname, services);
  };
  steps.capture = [telemetry](records::TelemetryEvent event) { telemetry::capture(*telemetry, std::move(event)); };
  return steps;
}

}  // namespace

asio::awaitable<main::Answer> bodies::install_and_launch(main::Invocation& call) {
  JoinRequest request{
      .session = call.args.get<records::Session>("session"),
      .address = call.args.get<std::string>("address"),
      .selected_candidate_ids = call.args.get<std::vector<std::uint64_t>>("selectedCandidateIds"),
      .accept_incomplete = call.args.get<bool>("acceptIncomplete"),
      .source = call.args.get<std::optional<records::JoinSource>>("source"),
  };
  auto& cache = main::state<JoinCache>(call, "cache");
  auto& listing = main::state<servers::ServerListState>(call, "listing");
  auto telemetry = call.args.get<std::shared_ptr<telemetry::Telemetry>>("telemetry");
  auto steps = program_join_steps(call, telemetry);

  auto joined = co_await app::join::install_and_launch(std::move(request), cache, listing, steps);
  if (!joined) co_return main::reject_text(std::move(joined.error().message));
  auto text = join_result_to_json(*joined);
  if (!text) co_return main::reject_text(records::json_error_text(text.error()));
  co_return std::move(*text);
}

void register_commands(main::CommandRegistry& registry) {
  registry.task("preview_join", &bodies::preview_join);
  registry.task("install_server_files", &bodies::install_server_files);
  registry.task("install_and_launch", &bodies::install_and_launch);
}

}  // namespace app::join
