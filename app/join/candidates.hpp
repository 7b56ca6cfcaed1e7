// Which catalogue candidates a join installs: every exact match, and for a
// map with several sources the choice the player made.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "records/catalogue_resolution.hpp"

namespace app::join {

// Whether the pass asks for any install: a resolution with an exact match
// always does, whatever the selection; one that needs a choice does when
// the selection holds the id of one of its choices; one without a source
// never does. An empty pass asks for none.
bool any_candidate_selected(const std::vector<records::CatalogueResolution>& resolutions,
                            const std::set<std::uint64_t>& selected);

}  // namespace app::join
