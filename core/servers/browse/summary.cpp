/*
 * Folds a sweep's outcomes into counters in one pass, leaving the outcomes unchanged.
 */
#include "core/servers/browse/summary.hpp"

#include <cstdint>
#include <limits>

namespace core::servers::browse {
namespace {

void add_saturating(std::uint32_t& total, const std::optional<std::uint32_t>& value) {
  if (!value) return;
  constexpr auto top = std::numeric_limits<std::uint32_t>::max();
  // Compares with the room left, since the sum itself could wrap: at a total of 4294967290 the
  // room is 5, so adding 10 gives the maximum.
  total = *value > top - total ? top : total + *value;
}

}  // namespace

records::BrowseSummary summarize_sweep(const SweepOutcome& outcome) {
  records::BrowseSummary summary;
  summary.registered = outcome.registered;
  summary.inspected = outcome.outcomes.size();
  for (const auto& probe : outcome.outcomes) {
    if (probe.gamespy_reachable) ++summary.gamespy_reachable;
    if (probe.reason) ++summary.non_results;
    // An outcome marked as a duplicate has lost its server, so it stops here: its players are not
    // added twice, yet it has already counted as a non-result and, if reachable, under
    // gamespy_reachable.
    if (!probe.server) continue;
    const records::Server& server = *probe.server;
    ++summary.getstatus_reachable;
    add_saturating(summary.clients_reported, server.occupancy.clients_reported);
    add_saturating(summary.bots_reported, server.occupancy.bots_reported);
    if (!server.rotation.empty()) ++summary.rotations_published;
    if (server.map_checksum) ++summary.map_checksums_published;
    if (server.pr_downloads) ++summary.trovanex_published;
    if (server.pure) ++summary.pure_published;
    if (server.protocol) ++summary.protocols.counts[*server.protocol];
  }
  return summary;
}

}  // namespace core::servers::browse
