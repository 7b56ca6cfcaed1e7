// A check of one server, straight to its query port without the master: the
// server's row, why it gave none, or the other game it answered for, and the
// live list brought up to date for that one server when the list the check
// was meant for is still the current one.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/servers/server_list.hpp"
#include "app/session/session.hpp"
#include "core/discovery/model.hpp"
#include "core/mapindex/map_index.hpp"
#include "records/result.hpp"
#include "records/server.hpp"
#include "records/session.hpp"

namespace app::servers {

inline constexpr std::chrono::milliseconds check_timeout{2500};

struct CheckCall {
  records::Session session;
  std::string address;  // "a.b.c.d:game port", as the page passed it
  std::uint16_t query_port = 0;
  ServerListState& state;
  session::SessionContext context;
  std::chrono::milliseconds timeout = check_timeout;
  // Whether this build has a catalogue to fetch missing maps from.
  bool catalogue = true;
};

// Resolves with the result, or rejects with a plain text.
asio::awaitable<records::Result<records::CheckResult, std::string>> check_server(CheckCall call);

// What the check found, applied to the live list under `ticket`; `address`
// is the row key the page named.
records::Result<records::CheckResult, std::string> merge_checked_server(
    ServerListState& state, const SweepTicket& ticket, const core::mapindex::MapIndex& index, RowKey address,
    const core::discovery::QueryOutcome& outcome, bool catalogue = true);

}  // namespace app::servers
