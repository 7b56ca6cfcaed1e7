// The final order of a sweep's outcomes, and the marking of game servers
// that answered through more than one listed endpoint.
#pragma once

#include <vector>

#include "core/discovery/model.hpp"

namespace core::servers::browse {

// Sorts the outcomes (stably) by the probed endpoint's address, read as a
// 32-bit number, then by its query port. Of the outcomes whose servers share
// an address and a game port, the first keeps its server; each later one
// becomes a duplicate_endpoint non-result (stage endpoint_deduplication)
// carrying that game port. Non-results keep their place.
void dedup_outcomes(std::vector<core::discovery::QueryOutcome>& outcomes);

// The endpoints in their order, each once: a repeat is dropped where it
// stands, so the first place of each wins.
std::vector<records::ServerEndpoint> distinct_in_order(const std::vector<records::ServerEndpoint>& endpoints);

}  // namespace core::servers::browse
