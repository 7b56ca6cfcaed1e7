// The streamed half of a browse: one sweep run beside the command as a task
// of its own, each of its events handed to the page as a progress message,
// each answering server committed to the live list as it comes, until the
// sweep ends or the live list's cancel signal stops the stream.
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/servers/browse/browse_payload.hpp"
#include "app/servers/server_list.hpp"
#include "core/mapindex/map_index.hpp"
#include "core/servers/browse/sweep.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace app::servers::browse {

struct SweepStream {
  ServerListState& state;
  const SweepTicket& ticket;
  // The master and the probe settings, the game already set.
  core::servers::browse::SweepConfig sweep;
  std::vector<records::ServerEndpoint> remembered;
  // Measures each streamed row's maps.
  const core::mapindex::MapIndex& index;
  bool catalogue = true;
  // Sends one progress message (its JSON text); may be empty.
  const std::function<void(std::string)>& send_progress;
};

struct StreamedSweep {
  bool cancelled = false;
  // The sweep's outcome; for a stop that came while the master was still
  // being asked, an empty one of the sweep's game.
  core::servers::browse::SweepOutcome outcome;
  // The streamed rows' assessments, for the final rows.
  StreamedAssessments assessed;
};

// Runs on the caller's executor; the sweep runs beside it. Fails with the
// lock's text when a row cannot be committed, with the task's own failure
// when the sweep ended abnormally, and with the sweep's BrowseError mapped.
asio::awaitable<records::Result<StreamedSweep, records::BrowseFailure>> stream_sweep(SweepStream stream);

}  // namespace app::servers::browse
