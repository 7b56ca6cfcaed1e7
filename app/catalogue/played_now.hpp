// "Played now": the catalogue entries of the custom maps that the listed
// servers run. The names that qualify (a folder part, not one of the game's
// own stock maps, one per map key, at most 40) are looked up on moh-db, at
// most four at once; each answer is remembered for the run.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/items.hpp"
#include "app/catalogue/state.hpp"
#include "app/installed/record.hpp"
#include "core/content/catalogue/entries.hpp"
#include "core/mapindex/map_index.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/result.hpp"

namespace app::catalogue {

// Names considered per call, and look-ups running at once.
inline constexpr std::size_t played_names_limit = 40;
inline constexpr std::size_t played_lookups_at_once = 4;

struct PlayedMap {
  std::string name;  // as the server reported it
  records::MapKey key;

  friend bool operator==(const PlayedMap&, const PlayedMap&) = default;
};

// Whether the first place the index lists for the map is an archive named
// "pak" (any case) followed by one or more ASCII digits: one of the game's
// own packages.
bool is_stock_pak_name(const core::mapindex::MapRecord& record);

// The names to look up, in order: each must have a key, a "/" or "\" in it,
// not be a stock map of `index`, and not repeat an earlier key. Reading
// stops once 40 are taken.
std::vector<PlayedMap> wanted_maps(const std::vector<std::string>& maps, const core::mapindex::MapIndex& index);

// The wanted maps whose key `played` holds no answer for.
std::vector<PlayedMap> unknown_played_maps(const std::vector<PlayedMap>& wanted,
                                           const std::map<std::string, std::optional<std::uint64_t>>& played);

// The page's entries whose map key is `key`, in page order.
std::vector<core::content::catalogue::CatalogueEntry> retain_entries_for_map(
    const std::vector<core::content::catalogue::CatalogueEntry>& entries, const records::MapKey& key);
// Of those, the first with an installable file, else the first; none when
// the page has no entry for the map.
std::optional<core::content::catalogue::CatalogueEntry> take_matching_item(
    const std::vector<core::content::catalogue::CatalogueEntry>& entries, const records::MapKey& key);

// The outcome of one look-up: the entry chosen (or none when moh-db lists
// none for the map), or the failure's text.
struct PlayedLookup {
  records::MapKey key;
  std::optional<core::content::catalogue::CatalogueEntry> entry;
};
using LookupOutcome = records::Result<PlayedLookup, std::string>;
// One look-up, run as a task of its own.
using LookupPlayedMap = std::function<asio::awaitable<LookupOutcome>(PlayedMap)>;

// Runs `lookup` for every map as tasks on the awaiting coroutine's executor,
// at most `at_once` at a time, started in order; gives the outcomes in the
// order they finished. A look-up that throws ends as a failure text naming
// the map.
asio::awaitable<std::vector<LookupOutcome>> run_played_lookups(std::vector<PlayedMap> to_ask, LookupPlayedMap lookup,
                                                               std::size_t at_once = played_lookups_at_once);

// The successful look-ups, or the text of the failure that finished last
// when every one failed (and at least one was made).
records::Result<std::vector<PlayedLookup>, std::string> settle_lookups(std::vector<LookupOutcome> outcomes);

// What one played-now call reaches; tests replace the folder work.
struct PlayedServices {
  asio::any_io_executor blocking;
  std::string mohdb_api;  // hosts.mohdb_api
  std::string ca_file;    // tls.ca_file
  core::content::catalogue::CatalogueSites sites;
  // The map index of the session's content folders, or the session's text.
  std::function<records::Result<core::mapindex::MapIndex, std::string>(const records::Session&)> index;
  // The install record's items, the content folders and their package names
  // (no map index), or the session's text.
  std::function<records::Result<installed::BrowseContext, std::string>(const records::Session&)> context;
};

// The catalogue items of the played maps that moh-db lists, in the order of
// `maps`; each map's answer is kept in `state` for the run (`fresh` forgets
// every answer first). Rejected when the session fails, the client cannot
// be made, or every look-up of the call failed.
asio::awaitable<records::Result<std::vector<CatalogueItem>, std::string>> catalogue_played_now(
    PlayedServices services, records::Session session, std::vector<std::string> maps, bool fresh,
    CatalogueState& state);

}  // namespace app::catalogue
