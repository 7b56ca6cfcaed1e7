/*
 * Answers the watch loop with two commands: one status probe of a server, cut down to a small
 * reading and written as JSON, and a look at this machine's processes. The probe's outcome passes
 * through a chain of checks, and failing one of them ends in an empty reading, which the JSON step
 * turns into null. The process check runs through run_blocking on the executor it is handed, while
 * the probe is awaited directly.
 */
#include "app/alerts/watch.hpp"

#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/servers/address.hpp"
#include "app/session/program_context.hpp"
#include "core/discovery/client.hpp"
#include "core/discovery/model.hpp"
#include "host/process_list.hpp"
#include "host/run_blocking.hpp"
#include "platform/engine/running_check.hpp"
#include "records/json/writer.hpp"

namespace app::alerts {

namespace {

// The key goes out before the value is tested, so an absent value still leaves its field in the
// object, as null.
template <class T>
void optional_field(records::json::Writer& writer, std::string_view key, const std::optional<T>& value) {
  writer.key(key);
  if (!value) {
    writer.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(*value);
  } else {
    writer.unsigned_integer(*value);
  }
}

}  // namespace

std::string watch_reading_to_json(const std::optional<WatchReading>& reading) {
  if (!reading) return "null";
  records::json::Writer writer;
  writer.begin_object();
  optional_field(writer, "clients", reading->clients);
  optional_field(writer, "bots", reading->bots);
  optional_field(writer, "map", reading->map);
  optional_field(writer, "mode", reading->mode);
  writer.key("round_trip");
  writer.unsigned_integer(reading->round_trip);
  writer.end_object();
  return writer.take();
}

asio::awaitable<std::optional<WatchReading>> read_watched_server(std::string_view address, std::uint16_t query_port,
                                                                 records::TargetGame game,
                                                                 std::chrono::milliseconds limit) {
  // The port read from the address is the game's, although its field is called query_port. The
  // probe goes to the query_port argument instead, and the reply's game_port is compared with the
  // port from the address further down.
  const auto watched = servers::read_socket_address(address);
  if (!watched || query_port == 0) co_return std::nullopt;
  // One probe: the datagrams are not sent again within the limit.
  const auto outcome = co_await core::discovery::query_server_status({watched->address, query_port}, limit, limit);
  if (!outcome.server) co_return std::nullopt;
  // The reference points into outcome, which stays in this coroutine's frame until the reading has
  // been built from it.
  const records::Server& server = *outcome.server;
  if (core::discovery::other_game(server, game)) co_return std::nullopt;
  if (server.endpoint.address != watched->address || server.game_port != watched->query_port) co_return std::nullopt;
  co_return WatchReading{server.occupancy.clients_reported, server.occupancy.bots_reported, server.current_map,
                         server.game_type, server.status_round_trip};
}

namespace bodies {

// The address is taken by value because the inner call holds only a view of it across its wait;
// the string has to live in this frame until then.
asio::awaitable<main::JsonText> read_watched_server(std::string address, std::uint16_t query_port,
                                                    records::TargetGame game) {
  auto reading = co_await alerts::read_watched_server(address, query_port, game);
  co_return main::JsonText{watch_reading_to_json(reading)};
}

// Whether the game runs; null when it cannot be told.
asio::awaitable<std::optional<bool>> game_client_running(const session::ProgramContext& program,
                                                         asio::any_io_executor blocking) {
  // The work refers to the program's context, which lives until the call has answered.
  co_return co_await host::run_blocking<std::optional<bool>>(std::move(blocking), [&program] {
    return platform::engine::game_client_running_check(*program.processes(), program.profile);
  });
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  registry.task<&bodies::game_client_running>("game_client_running", {"alerts", "The running-game check is"});
  // The keys stand in the order of the body's parameters.
  registry.task<&bodies::read_watched_server>("read_watched_server", {"alerts", "Watching servers is"},
                                              main::keys("address", "queryPort", "game"));
}

}  // namespace app::alerts
