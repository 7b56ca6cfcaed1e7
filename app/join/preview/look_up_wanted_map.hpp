// The catalogue look-up of one map a server needs: a search by its name,
// then, when that finds nothing, by its alternate name (obj/obj_team2 is
// looked for as team2), ranked into a resolution; a failed search is a
// non-result that says why.
#pragma once

#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/content/mohdb/search.hpp"
#include "records/catalogue_resolution.hpp"

namespace app::join::preview {

using LookupResult = std::variant<records::CatalogueResolution, records::CatalogueNonResult>;

// A client for the preview's searches: warnings of searches that ended
// early go to the join's log.
core::content::mohdb::MohdbClient with_join_log(core::content::mohdb::MohdbClient client);

asio::awaitable<LookupResult> look_up_wanted_map(core::content::mohdb::MohdbClient client,
                                                 asio::any_io_executor blocking, records::WantedMap wanted);

}  // namespace app::join::preview
