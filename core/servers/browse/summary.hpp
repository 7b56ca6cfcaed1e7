// The totals of one finished sweep, counted over its (deduplicated)
// outcomes. Player and bot counts are servers' own claims: they add with
// saturation, so no set of replies can make a total wrap.
#pragma once

#include "core/servers/browse/sweep.hpp"
#include "records/server.hpp"

namespace core::servers::browse {

records::BrowseSummary summarize_sweep(const SweepOutcome& outcome);

}  // namespace core::servers::browse
