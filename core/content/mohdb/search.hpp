// The paged map search: GET /api/external/v1/maps with size, page and
// mapName, each page tried up to four times (the client's three delays
// between), pages one after another until every record announced has come,
// an empty page arrives, or 20 pages were read.
#pragma once

#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/content/mohdb/mohdb.hpp"

namespace core::content::mohdb {

// Transfers run on `blocking` (the runtime's blocking pool).
asio::awaitable<records::Result<std::vector<CatalogueCandidate>, MohdbError>> search_maps(
    MohdbClient client, asio::any_io_executor blocking, std::string name);

}  // namespace core::content::mohdb
