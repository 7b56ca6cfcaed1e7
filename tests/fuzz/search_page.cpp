// One page of the moh-db map search: the strict reader, then each record
// turned into a candidate.
#include "core/content/mohdb/mohdb.hpp"
#include "core/install/package_rules.hpp"
#include "tests/fuzz/fuzz_check.hpp"

// Reads the input as a search page, gathers the records that become candidates and resolves the
// first one's map among them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mohdb = core::content::mohdb;
  auto page = mohdb::read_search_page(fuzz::bytes_of(data, size));
  if (!page) return 0;
  std::vector<records::CatalogueCandidate> candidates;
  for (const auto& record : page->content) {
    auto candidate = mohdb::candidate_from_wire(record);
    if (!candidate) continue;
    FUZZ_CHECK(!candidate->map_key.value.empty());
    FUZZ_CHECK(core::install::check_package_file_name(candidate->filename).has_value());
    // Moved only after the checks, which still read the candidate.
    candidates.push_back(std::move(*candidate));
  }
  if (!candidates.empty()) {
    // Wanting a map taken from the list itself means a match exists, so the outcome must be Exact;
    // hits counts the whole list, 3 for 3 candidates.
    const records::WantedMap wanted{candidates.front().map_name, candidates.front().map_key};
    const auto resolution = mohdb::resolve_wanted_map(wanted, candidates);
    FUZZ_CHECK(resolution.hits == candidates.size());
    FUZZ_CHECK(std::holds_alternative<records::CatalogueOutcome::Exact>(resolution.outcome.outcome));
  }
  return 0;
}
