/*
 * Answers whether a catalogue pass leads to an install, stopping at the first resolution that
 * qualifies.
 */
#include "app/join/candidates.hpp"

#include <algorithm>
#include <variant>

namespace app::join {

bool any_candidate_selected(const std::vector<records::CatalogueResolution>& resolutions,
                            const std::set<std::uint64_t>& selected) {
  using Outcome = records::CatalogueOutcome;
  return std::any_of(resolutions.begin(), resolutions.end(), [&selected](const records::CatalogueResolution& r) {
    if (std::holds_alternative<Outcome::Exact>(r.outcome.outcome)) return true;
    const auto* choice = std::get_if<Outcome::ChoiceRequired>(&r.outcome.outcome);
    // Outcomes other than an exact match or a choice end here. A choice between ids 4 and 9 counts
    // with 9 selected, not with 5.
    if (!choice) return false;
    return std::any_of(choice->choices.begin(), choice->choices.end(),
                       [&selected](const records::CatalogueCandidate& c) { return selected.count(c.id) > 0; });
  });
}

}  // namespace app::join
