#include "app/servers/bodies.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/build_features/features.hpp"
#include "app/logs/event.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/servers/browse/browse_servers.hpp"
#include "app/servers/check_server.hpp"
#include "app/servers/remembered.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "core/discovery/model.hpp"
#include "records/rejection.hpp"
#include "records/session.hpp"
#include "shell/app.hpp"

namespace app::servers {

records::Result<core::servers::browse::SweepConfig, std::string> sweep_settings(const main::BuildSettings& settings,
                                                                                records::TargetGame game) {
  core::servers::browse::SweepConfig config;
  config.game = game;
  const std::string_view address = settings.get("master.address");
  if (address.empty()) return records::Err{std::string("This build has no master server address.")};
  config.master_host = std::string(address);
  if (const auto colon = address.rfind(':'); colon != std::string_view::npos) {
    const std::string_view digits = address.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) {
      config.master_host = std::string(address.substr(0, colon));
      config.master_port = port;
    }
  }
  if (config.master_host.empty()) return records::Err{std::string("This build has no master server address.")};
  // A failed look-up of the master's name is the network's fault unless the
  // code host's name resolves.
  config.witness_host = std::string(settings.get("hosts.code"));
  std::string key_name = "master.key.";
  key_name.append(core::discovery::master_game_name(game));
  config.master_key = settings.get(key_name);
  if (config.master_key.empty()) {
    return records::Err{"This build has no master server key for " + std::string(game.label()) + "."};
  }
  return config;
}

asio::awaitable<main::Answer> bodies::browse_servers(main::Invocation& call) {
  auto& list_state = main::state<ServerListState>(call, "state");
  // From here on a stop is meant for this browse, even before its sweep starts.
  const auto admitted = list_state.cancel.admit();
  const auto settings = call.app().state<main::BuildSettings>();
  const auto& session = call.args.get<records::Session>("session");
  const main::BuildSettings run_settings = settings ? *settings : main::BuildSettings::from_build();
  auto sweep = sweep_settings(run_settings, session.game);
  if (!sweep) {
    // The build, not the master, is at fault: nothing is asked.
    co_return main::reject_record(records::BrowseFailure{records::BrowseFailureKind::internal, sweep.error()});
  }
  const auto telemetry = call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry");
  const app::session::ProgramContext program(run_settings);
  const auto progress = call.args.get<shell::ChannelSender>("onProgress");
  browse::BrowseCall browse{
      .session = session,
      .background = call.args.get<std::optional<bool>>("background").value_or(false),
      .send_progress = [progress](std::string json) { progress.send(std::move(json)); },
      .state = list_state,
      .remembered = main::state<RememberedServers>(call, "remembered"),
      .sweep = std::move(*sweep),
      .context = program.context(),
      .report = [telemetry](records::TelemetryEvent event) { app::telemetry::capture(*telemetry, std::move(event)); },
      .catalogue = build_features::catalogue_available(run_settings),
  };
  // The browse, its sweep and its probes run on the runtime's sweep thread.
  auto on_sweep_thread = asio::co_spawn(call.runtime->sweeps(), browse::browse_servers(std::move(browse)),
                                        asio::use_awaitable);
  auto answer = co_await std::move(on_sweep_thread);
  if (!answer) co_return main::reject_record(answer.error());
  co_return main::resolve_json(*answer);
}

main::Answer bodies::cancel_browse(main::Invocation& call) {
  logs::info("quillmar_app::servers", "browse cancellation requested");
  main::state<ServerListState>(call, "state").cancel.signal();
  return main::resolve_null();
}

asio::awaitable<main::Answer> bodies::check_server(main::Invocation& call) {
  const auto settings = call.app().state<main::BuildSettings>();
  const main::BuildSettings run_settings = settings ? *settings : main::BuildSettings::from_build();
  const app::session::ProgramContext program(run_settings);
  CheckCall check{
      .session = call.args.get<records::Session>("session"),
      .address = call.args.get<std::string>("address"),
      .query_port = call.args.get<std::uint16_t>("queryPort"),
      .state = main::state<ServerListState>(call, "state"),
      .context = program.context(),
      .catalogue = build_features::catalogue_available(run_settings),
  };
  auto answer = co_await servers::check_server(std::move(check));
  if (!answer) co_return main::reject_text(answer.error());
  co_return main::resolve_json(*answer);
}

void register_commands(main::CommandRegistry& registry) {
  registry.task("browse_servers", &bodies::browse_servers);
  registry.quick("cancel_browse", &bodies::cancel_browse);
  registry.task("check_server", &bodies::check_server);
}

}  // namespace app::servers
