// One page of moh-db's maps or mods: the query pairs of the request, the one
// GET (never retried) and the reply turned into catalogue entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/content/catalogue/entries.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "records/enums.hpp"

namespace core::content::catalogue {

// Records asked for per page.
inline constexpr std::uint64_t browse_page_size = 48;
// A longer reply body is refused as unreadable.
inline constexpr std::uint64_t max_browse_bytes = 16 * 1024 * 1024;

inline constexpr std::string_view maps_path = "/api/external/v1/maps";
inline constexpr std::string_view mods_path = "/api/external/v1/mods";

struct CatalogueQuery {
  std::string search;
  std::uint64_t page = 0;
  records::CatalogueKind kind;
  records::CatalogueSort sort;
  std::optional<records::MapMode> mode;     // maps only
  std::optional<records::TargetGame> game;  // mods only
};

struct CatalogueEntryPage {
  std::vector<CatalogueEntry> entries;
  std::uint64_t total = 0;
  std::uint64_t page = 0;
  bool has_more = false;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// size, page, sort, then title / gameType (mods) or title / mapName (maps).
QueryPairs build_browse_query(const CatalogueQuery& query);

// The request's address on the client's API base.
std::string browse_url(const mohdb::MohdbClient& client, const CatalogueQuery& query);

// Whether a further page exists: the negation of "last" when the reply gave
// it, else whether (page + 1) x 48, held at the largest value, is below
// the total.
bool has_more(std::optional<bool> last, std::uint64_t page, std::uint64_t total);

// One GET on the blocking executor. Timeout or Network before the head;
// HttpStatus for a status outside 200-299; Malformed for a body that broke
// off, passed 16 MiB, or is not a page of the kind asked for.
asio::awaitable<records::Result<CatalogueEntryPage, mohdb::MohdbError>> fetch_catalogue_page(
    mohdb::MohdbClient client, asio::any_io_executor blocking, CatalogueQuery query, CatalogueSites sites);

}  // namespace core::content::catalogue
