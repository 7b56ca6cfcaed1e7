/*
 * Turns a browse or check call into the request that app::servers takes, awaits it and answers
 * with the resulting JSON. Each body collects the session, the states and the options from the
 * call's arguments, adds the context of a ProgramContext it owns and moves the whole request into
 * the awaited function. The browse also needs sweep settings, which are derived from the build
 * settings and the session's game. A failed browse is rejected with a record, a failed check with
 * text.
 */
#include "app/main/server_bodies.hpp"

#include <charconv>
#include <memory>
#include <string>
#include <utility>

#include "app/servers/browse/browse_servers.hpp"
#include "app/servers/check_server.hpp"
#include "app/servers/remembered.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "core/discovery/model.hpp"
#include "records/session.hpp"
#include "shell/app.hpp"

namespace app::main {

core::servers::browse::SweepConfig sweep_settings(const BuildSettings& settings, records::TargetGame game) {
  core::servers::browse::SweepConfig config;
  config.game = game;
  std::string_view address = settings.get("master.address");
  config.master_host = std::string(address);
  if (const auto colon = address.rfind(':'); colon != std::string_view::npos) {
    const std::string_view digits = address.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The suffix is taken as a port only if all of it is digits and the number fits 16 bits.
    // "host:28901" gives the host "host" and port 28901; "host:70000" or "host:" keeps the whole
    // text as the host and leaves master_port at its default.
    if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) {
      config.master_host = std::string(address.substr(0, colon));
      config.master_port = port;
    }
  }
  std::string key_name = "master.key.";
  key_name.append(core::discovery::master_game_name(game));
  config.master_key = settings.get(key_name);
  return config;
}

asio::awaitable<Answer> browse_servers(Invocation& call) {
  const auto settings = call.app().state<BuildSettings>();
  const auto telemetry = call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry");
  // Held as a local so that it lives in the coroutine frame until the awaited browse has finished.
  const app::session::ProgramContext program;
  const auto& session = call.args.get<records::Session>("session");
  const auto progress = call.args.get<shell::ChannelSender>("onProgress");
  // A missing background flag counts as false, and the settings come from from_build() when none
  // are registered. Both callbacks capture their own handles, so neither refers back to `call`.
  app::servers::browse::BrowseCall browse{
      .session = session,
      .background = call.args.get<std::optional<bool>>("background").value_or(false),
      .send_progress = [progress](std::string json) { progress.send(std::move(json)); },
      .state = state<app::servers::ServerListState>(call, "state"),
      .remembered = state<app::servers::RememberedServers>(call, "remembered"),
      .sweep = sweep_settings(settings ? *settings : BuildSettings::from_build(), session.game),
      .context = program.context(),
      .report = [telemetry](records::TelemetryEvent event) { app::telemetry::capture(*telemetry, std::move(event)); },
  };
  auto answer = co_await app::servers::browse::browse_servers(std::move(browse));
  if (!answer) co_return reject_record(answer.error());
  co_return resolve_json(*answer);
}

asio::awaitable<Answer> check_server(Invocation& call) {
  const app::session::ProgramContext program;
  app::servers::CheckCall check{
      .session = call.args.get<records::Session>("session"),
      .address = call.args.get<std::string>("address"),
      .query_port = call.args.get<std::uint16_t>("queryPort"),
      .state = state<app::servers::ServerListState>(call, "state"),
      .context = program.context(),
  };
  auto answer = co_await app::servers::check_server(std::move(check));
  if (!answer) co_return reject_text(answer.error());
  co_return resolve_json(*answer);
}

}  // namespace app::main
