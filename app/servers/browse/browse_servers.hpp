// The browse behind the Servers section's list: the session's map index,
// one sweep whose events reach the page as progress messages and the live
// list row by row, the final rows installed in the live list, the master's
// list remembered for a later outage, and the outcome reported.
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <string>

#include "app/servers/remembered.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/session.hpp"
#include "core/servers/browse/sweep.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"
#include "records/server.hpp"
#include "records/session.hpp"
#include "records/telemetry_event.hpp"

namespace app::servers::browse {

inline constexpr std::string_view log_target = "quillmar_app::servers::browse";

// One browse: what the page passed, the states it runs against, and what
// the program gives it (the sweep's settings, the session's context, the
// analytics report).
struct BrowseCall {
  records::Session session;
  bool background = false;
  // Sends one progress message (its JSON text); a lost message is ignored.
  std::function<void(std::string)> send_progress;
  ServerListState& state;
  const RememberedServers& remembered;
  // The master and the probe settings; the game is taken from the session.
  core::servers::browse::SweepConfig sweep;
  session::SessionContext context;
  std::function<void(records::TelemetryEvent)> report;
  // Whether this build has a catalogue to fetch missing maps from.
  bool catalogue = true;
};

using BrowseAnswer = records::Result<records::BrowserPayload, records::BrowseFailure>;

// Runs on the caller's executor; the sweep runs beside it as its own task.
// The caller admits the browse on the list's cancel signal first, so that a
// stop that comes while the game folder is still read is kept for it.
// A stop (the live list's cancel signal) during the sweep resolves with
// `cancelled` true and the rows gathered so far; one that comes while the
// master is still being asked resolves at once with no rows.
asio::awaitable<BrowseAnswer> browse_servers(BrowseCall call);

}  // namespace app::servers::browse
