#include "app/join/bodies.hpp"

#include <memory>
#include <utility>

#include "app/join/cache.hpp"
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
  };
  auto built = co_await preview::build_preview(call.runtime->blocking(), std::move(inputs));
  if (!built) co_return main::reject_text(built.error());

  cache_preview(cache, session, *built);
  auto text = join_preview_to_json(*built);
  if (!text) co_return main::reject_text(records::json_error_text(text.error()));
  co_return std::move(*text);
}

void register_commands(main::CommandRegistry& registry) {
  registry.task("preview_join", &bodies::preview_join);
  registry.task("install_server_files", &bodies::install_server_files);
}

}  // namespace app::join
