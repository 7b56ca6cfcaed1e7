#include "app/presence/bodies.hpp"

#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "app/build_features/features.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/presence/connection.hpp"
#include "app/presence/socket.hpp"
#include "app/telemetry/ids.hpp"

namespace app::presence {

namespace {

// Starts the connection task of a job, detached; nothing awaits it.
void launch_connection(shell::App& app, PresenceJob job) {
  const auto settings = app.state<main::BuildSettings>();
  const auto runtime = app.state<main::CommandRuntime>();
  if (!settings || !runtime) return;
  const std::string& client_id = settings->discord_client_id;
  if (client_id.empty()) return;
  ConnectionSettings connection;
  connection.client_id = client_id;
  connection.paths = socket_paths(process_environment());
  connection.pid = static_cast<std::uint64_t>(::getpid());
  connection.nonce = app::telemetry::uuid_v4(&app::telemetry::system_random).text();
  connection.presence = app.state<Presence>();
  // Not counted as a command's background work: an adopted connection
  // lives until the next change, which no command waits for.
  asio::co_spawn(asio::make_strand(runtime->workers()), run_connection(std::move(connection), std::move(job)),
                 asio::detached);
}

}  // namespace

std::shared_ptr<Presence> make_presence(shell::App& app) {
  shell::App* handle = &app;  // the application outlives every registered state
  return std::make_shared<Presence>([handle](PresenceJob job) { launch_connection(*handle, std::move(job)); });
}

std::optional<std::uint64_t> start_playing(shell::App& app, Playing playing) {
  const auto presence = app.state<Presence>();
  if (!presence) return std::nullopt;
  return presence->start_playing(std::move(playing));
}

void stop_playing(shell::App& app, std::uint64_t play_id) {
  if (const auto presence = app.state<Presence>()) presence->stop_playing(play_id);
}

namespace bodies {

void set_discord_presence(Presence& presence, bool enabled) { presence.set_enabled(enabled); }

asio::awaitable<bool> discord_running(records::BuildFeatures features) {
  // Without an application identifier there is no presence to show, so
  // whether the chat app runs does not matter.
  if (!features.presence) co_return false;
  co_return chat_app_listening(socket_paths(process_environment()));
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability presence{"shell", "Discord presence is"};
  registry.quick<&bodies::set_discord_presence>("set_discord_presence", presence, main::keys("enabled"));
  registry.task<&bodies::discord_running>("discord_running", presence);
}

}  // namespace app::presence
