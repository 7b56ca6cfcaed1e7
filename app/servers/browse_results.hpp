// What a browse and a check tell the page, built from what the sweep, the
// session and the map index gave: rows with their compatibility, the grouped
// non-results, and the failure a browse rejects with.
#pragma once

#include <string_view>
#include <vector>

#include "app/session/session.hpp"
#include "core/discovery/model.hpp"
#include "core/mapindex/map_index.hpp"
#include "core/servers/browse/sweep.hpp"
#include "host/profile.hpp"
#include "records/rejection.hpp"
#include "records/server.hpp"

namespace app::servers {

// The game as log fields name it: "AlliedAssault", "Spearhead", "Breakthrough".
std::string_view game_field(records::TargetGame game);

// One row: the server's own address and game port, the server, and its maps
// measured against the index; without a catalogue (`catalogue` false) a
// missing map counts as one no download is found for.
records::BrowserServer browser_row(const records::Server& server, const core::mapindex::MapIndex& index,
                                   bool catalogue = true);
// The same row, taking the server into it.
records::BrowserServer browser_row(records::Server&& server, const core::mapindex::MapIndex& index,
                                   bool catalogue = true);

// The outcomes without a server, grouped by stage and reason (the detail is
// the first member's), largest group first, ties in order of first sight.
std::vector<records::NonResultGroup> group_non_results(const std::vector<core::discovery::QueryOutcome>& outcomes);

// A single non-result as a group of one.
records::NonResultGroup single_non_result(records::NonResultStage stage, const records::NonResultReason& reason);

// The failure of a session that does not resolve or whose maps cannot be indexed.
records::BrowseFailure session_browse_failure(const session::SessionError& error, const host::HostProfile& profile);

// Why the master could not be asked; a master that cannot be reached for
// lack of a network is told apart from one that refused or did not answer.
records::BrowseFailureKind master_failure_kind(const core::discovery::DiscoveryError& error);

// The failure of a sweep; a master that cannot be reached for lack of a
// network is told apart from one that refused or did not answer.
records::BrowseFailure browse_failure(const core::servers::browse::BrowseError& error);

}  // namespace app::servers
