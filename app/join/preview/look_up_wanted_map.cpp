/*
 * Turns one wanted map into a ranked resolution or a non-result, using at most two catalogue
 * searches, one after the other. The second runs only when the first succeeds with no candidates,
 * and its answers are filtered before ranking. A search that fails ends the look-up at once.
 */
#include "app/join/preview/look_up_wanted_map.hpp"

#include <set>

#include "app/logs/event.hpp"

namespace app::join::preview {

namespace mohdb = core::content::mohdb;

mohdb::MohdbClient with_join_log(mohdb::MohdbClient client) {
  client.warn = [](std::string_view message, std::string_view name) {
    logs::warn("quillmar_app::join", message, {{"map", name}});
  };
  return client;
}

asio::awaitable<LookupResult> look_up_wanted_map(mohdb::MohdbClient client, asio::any_io_executor blocking,
                                                 records::WantedMap wanted) {
  auto found = co_await mohdb::search_maps(client, blocking, wanted.name);
  if (!found) co_return records::CatalogueNonResult{wanted, mohdb::lookup_error(found.error())};
  if (!found->empty()) co_return mohdb::resolve_wanted_map(wanted, std::move(*found));

  const auto alternate = mohdb::map_key_variant(wanted.key.value);
  if (!alternate) co_return mohdb::resolve_wanted_map(wanted, {});
  auto second = co_await mohdb::search_maps(client, blocking, *alternate);
  if (!second) co_return records::CatalogueNonResult{wanted, mohdb::lookup_error(second.error())};

  std::vector<records::CatalogueCandidate> kept;
  std::set<std::uint64_t> ids;
  for (auto& candidate : *second) {
    const std::string& key = candidate.map_key.value;
    const auto slash = key.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(key) : std::string_view(key).substr(slash + 1);
    // Only a candidate whose last key part equals the alternate exactly is kept: for team2, a key
    // ending in /team2 passes and /team22 does not. A repeated id keeps its first candidate.
    if (last != *alternate || !ids.insert(candidate.id).second) continue;
    kept.push_back(std::move(candidate));
  }
  co_return mohdb::resolve_wanted_map(wanted, std::move(kept));
}

}  // namespace app::join::preview
