/*
 * Builds a browse's final answer by emptying the sweep's outcome in two passes. The first visits
 * the answering outcomes by player count and copies each server into a payload row, with its
 * streamed assessment where one is left. The second walks the outcome in its own order and moves
 * the servers out for the live list, so it has to come last.
 */
#include "app/servers/browse/browse_payload.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/servers/browse_results.hpp"

namespace app::servers::browse {

FinalRows final_rows(core::servers::browse::SweepOutcome& outcome, const records::BrowseSummary& summary,
                     bool cancelled, const core::mapindex::MapIndex& index, bool catalogue,
                     StreamedAssessments& streamed) {
  FinalRows rows;
  records::BrowserPayload& payload = rows.payload;
  payload.non_results = group_non_results(outcome.outcomes);
  // The answering outcomes in the answer's order, most players first, ties
  // in the outcome's order: sorted as places, so that no row is moved.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < outcome.outcomes.size(); ++i) {
    if (outcome.outcomes[i].server) order.push_back(i);
  }
  const auto players = [&](std::size_t i) {
    // A server without a reported count sorts as 0: counts of 12, none and 30 give 30, 12, none.
    return outcome.outcomes[i].server->occupancy.clients_reported.value_or(0);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return players(a) > players(b); });
  payload.servers.reserve(order.size());
  for (const std::size_t i : order) {
    const records::Server& server = *outcome.outcomes[i].server;
    const auto assessed = streamed.find(server.endpoint);
    if (assessed == streamed.end() || !assessed->second) {
      payload.servers.push_back(browser_row(server, index, catalogue));
      continue;
    }
    payload.servers.push_back(records::BrowserServer{
        records::address_with_port(server.endpoint.address, server.game_port), server, std::move(*assessed->second)});
    // A moved-from optional still holds a value, so without the reset a second outcome with this
    // endpoint would take an emptied assessment instead of being measured.
    assessed->second.reset();
  }
  rows.servers.reserve(order.size());
  for (auto& probed : outcome.outcomes) {
    if (!probed.server) continue;
    rows.servers.push_back(std::move(*probed.server));
    probed.server.reset();
  }
  payload.summary = summary;
  payload.cancelled = cancelled;
  payload.master_unavailable = outcome.master_unavailable;
  if (outcome.master_error) payload.master_unavailable_kind = master_failure_kind(*outcome.master_error);
  payload.skipped_packages = index.skipped;
  return rows;
}

}  // namespace app::servers::browse
