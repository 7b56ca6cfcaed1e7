#include "app/servers/bodies.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/build_features/features.hpp"
#include "app/logs/event.hpp"
#include "app/main/command_registry.hpp"
#include "app/servers/browse/browse_servers.hpp"
#include "app/servers/check_server.hpp"
#include "app/servers/remembered.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "config/build_settings.hpp"
#include "core/discovery/model.hpp"
#include "records/rejection.hpp"
#include "records/session.hpp"
#include "shell/app.hpp"

namespace app::servers {

namespace {

// The game's key: master.key.<the game's name at the master>.
const std::string& master_key(const main::BuildSettings& settings, records::TargetGame game) {
  switch (game.value) {
    case records::TargetGame::AlliedAssault: return settings.master_key_mohaa;
    case records::TargetGame::Spearhead: return settings.master_key_mohaas;
    case records::TargetGame::Breakthrough: return settings.master_key_mohaab;
  }
  return settings.master_key_mohaa;
}

}  // namespace

records::Result<core::servers::browse::SweepConfig, std::string> sweep_settings(const main::BuildSettings& settings,
                                                                                records::TargetGame game) {
  core::servers::browse::SweepConfig config;
  config.master.game = game;
  config.master.attempt_deadline = std::chrono::seconds(config::build::master_attempt_deadline_seconds);
  const std::string_view address = settings.master_address;
  if (address.empty()) return records::Err{std::string("This build has no master server address.")};
  config.master.host = std::string(address);
  if (const auto colon = address.rfind(':'); colon != std::string_view::npos) {
    const std::string_view digits = address.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) {
      config.master.host = std::string(address.substr(0, colon));
      config.master.port = port;
    }
  }
  if (config.master.host.empty()) return records::Err{std::string("This build has no master server address.")};
  // A failed look-up of the master's name is the network's fault unless the
  // code host's name resolves.
  config.master.witness_host = std::string(settings.hosts_code);
  config.master.key = master_key(settings, game);
  if (config.master.key.empty()) {
    return records::Err{"This build has no master server key for " + std::string(game.label()) + "."};
  }
  return config;
}

namespace bodies {

asio::awaitable<browse::BrowseAnswer> browse_servers(records::Session session, std::optional<bool> background,
                                                     main::Channel<records::BrowseProgress> progress,
                                                     ServerListState& list_state, RememberedServers& remembered,
                                                     telemetry::Reporter report, const main::BuildSettings& settings,
                                                     const session::ProgramContext& program,
                                                     records::BuildFeatures features) {
  // From here on a stop is meant for this browse, even before its sweep starts.
  const auto admitted = list_state.cancel.admit();
  auto sweep = sweep_settings(settings, session.game);
  if (!sweep) {
    // The build, not the master, is at fault: nothing is asked.
    co_return records::Err{records::BrowseFailure{records::BrowseFailureKind::Internal, sweep.error()}};
  }
  // Named, not a temporary of the co_await expression: GCC 12 destroys such
  // a temporary twice.
  browse::BrowseCall browse{
      .session = session,
      .background = background.value_or(false),
      .send_progress = [progress](std::string json) { progress.send(std::move(json)); },
      .state = list_state,
      .remembered = remembered,
      .sweep = std::move(*sweep),
      .context = program.context(),
      .report = std::move(report),
      .catalogue = features.catalogue,
  };
  co_return co_await browse::browse_servers(std::move(browse));
}

// Wakes the running browse, or leaves one request for the next browse to
// find (and drop) before it starts its sweep.
void cancel_browse(ServerListState& list_state) {
  logs::info("quillmar_app::servers", "browse cancellation requested");
  list_state.cancel.signal();
}

asio::awaitable<records::Result<records::CheckResult, std::string>> check_server(
    records::Session session, std::string address, std::uint16_t query_port, ServerListState& list_state,
    const session::ProgramContext& program, records::BuildFeatures features) {
  CheckCall check{
      .session = std::move(session),
      .address = std::move(address),
      .query_port = query_port,
      .state = list_state,
      .context = program.context(),
      .catalogue = features.catalogue,
  };
  co_return co_await servers::check_server(std::move(check));
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability list{"servers", "The server list is"};
  // The browse, its sweep and its probes run on the runtime's sweep thread.
  registry.task<&bodies::browse_servers>("browse_servers", list, main::keys("session", "background", "onProgress"),
                                         main::Executor::Sweeps);
  registry.quick<&bodies::cancel_browse>("cancel_browse", list);
  registry.task<&bodies::check_server>("check_server", list, main::keys("session", "address", "queryPort"));
}

}  // namespace app::servers
