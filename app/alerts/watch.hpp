// The watch loop's two questions: one fresh reading of a watched server,
// and whether the game runs on this machine. Neither rejects for a server
// or check that fails: there is no reading (null) instead.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/main/group.hpp"
#include "records/enums.hpp"
#include "records/server.hpp"

namespace app::alerts {

inline constexpr std::chrono::milliseconds watch_probe_limit{2500};

struct WatchReading {
  std::optional<std::uint32_t> clients;
  std::optional<std::uint32_t> bots;
  std::optional<std::string> map;
  std::optional<std::string> mode;
  std::uint32_t round_trip = 0;
};

// {"clients", "bots", "map", "mode", "round_trip"}, or null for none.
std::string watch_reading_to_json(const std::optional<WatchReading>& reading);

// The reading of the server whose game address is `address` ("a.b.c.d:port",
// strict dotted quad), probed once through its query port: none for an
// address of another form, a query port of 0, no answer, a server of another
// game, or one whose reply names another game address.
asio::awaitable<std::optional<WatchReading>> read_watched_server(std::string_view address, std::uint16_t query_port,
                                                                 records::TargetGame game,
                                                                 std::chrono::milliseconds limit = watch_probe_limit);

// Registers read_watched_server and game_client_running.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::alerts
