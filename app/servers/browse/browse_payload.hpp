// The answer's half of a browse: from the sweep's outcome, the rows the
// answer carries (sorted by players, highest first) and the servers the live
// list keeps (in the outcome's order), with the answer's other parts.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "core/mapindex/map_index.hpp"
#include "core/servers/browse/sweep.hpp"
#include "records/server.hpp"

namespace app::servers::browse {

// The assessments of the rows already streamed, by endpoint, for the final
// rows to take again (the same server measured against the same index): an
// endpoint streamed more than once holds none, and its row is measured anew.
using StreamedAssessments = std::map<records::ServerEndpoint, std::optional<records::CompatibilityAssessment>>;

struct FinalRows {
  records::BrowserPayload payload;
  // The outcome's servers in its order, for the live list.
  std::vector<records::Server> servers;
};

// Takes each server out of the outcome once: a row of the answer measured
// against the index (or its streamed assessment taken out of `streamed`),
// and the server moved into the list's rows. The answer
// carries the grouped non-results, the summary, `cancelled`, the master's
// failure and the index's skipped packages.
FinalRows final_rows(core::servers::browse::SweepOutcome& outcome, const records::BrowseSummary& summary,
                     bool cancelled, const core::mapindex::MapIndex& index, bool catalogue,
                     StreamedAssessments& streamed);

}  // namespace app::servers::browse
