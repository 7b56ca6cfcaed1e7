#include "app/servers/browse/browse_payload.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/servers/browse_results.hpp"

namespace app::servers::browse {

FinalRows final_rows(core::servers::browse::SweepOutcome& outcome, const records::BrowseSummary& summary,
                     bool cancelled, const core::mapindex::MapIndex& index, bool catalogue) {
  FinalRows rows;
  records::BrowserPayload& payload = rows.payload;
  payload.non_results = group_non_results(outcome.outcomes);
  const auto answering = static_cast<std::size_t>(
      std::count_if(outcome.outcomes.begin(), outcome.outcomes.end(), [](const auto& o) { return o.server.has_value(); }));
  payload.servers.reserve(answering);
  rows.servers.reserve(answering);
  for (auto& probed : outcome.outcomes) {
    if (!probed.server) continue;
    payload.servers.push_back(browser_row(*probed.server, index, catalogue));
    rows.servers.push_back(std::move(*probed.server));
    probed.server.reset();
  }
  std::stable_sort(payload.servers.begin(), payload.servers.end(),
                   [](const records::BrowserServer& a, const records::BrowserServer& b) {
                     return a.server.occupancy.clients_reported.value_or(0) >
                            b.server.occupancy.clients_reported.value_or(0);
                   });
  payload.summary = summary;
  payload.cancelled = cancelled;
  payload.master_unavailable = outcome.master_unavailable;
  if (outcome.master_error) payload.master_unavailable_kind = master_failure_kind(*outcome.master_error);
  payload.skipped_packages = index.skipped;
  return rows;
}

}  // namespace app::servers::browse
