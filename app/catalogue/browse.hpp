// The browse command's work: one moh-db page, each entry's install state in
// the session's game folder, the entries kept for later screenshots and
// installs, and the page the Maps & mods section shows.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

#include "app/catalogue/item_state.hpp"
#include "app/catalogue/items.hpp"
#include "app/catalogue/state.hpp"
#include "core/content/catalogue/fetch.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/result.hpp"
#include "records/session.hpp"

namespace app::catalogue {

// The sentence under which a failed catalogue look-up reaches the user:
// "the map catalogue did not answer in time", ...
std::string lookup_error_text(const records::CatalogueLookupError& error);

std::vector<CatalogueItem> items_with_state(const std::vector<core::content::catalogue::CatalogueEntry>& entries,
                                            const installed::BrowseContext& context);

// What one browse reaches: the settings it needs and the folder scan, which
// tests replace.
struct BrowseServices {
  asio::any_io_executor blocking;
  std::string mohdb_api;  // hosts.mohdb_api
  std::string ca_file;    // tls.ca_file
  core::content::catalogue::CatalogueSites sites;
  // Resolves the session and reads its folders, map index and install record.
  std::function<records::Result<installed::BrowseContext, std::string>(const records::Session&, records::CatalogueKind)>
      context;
};

struct BrowseRequest {
  records::Session session;
  records::CatalogueKind kind;
  std::string search;
  records::CatalogueSort sort;
  std::optional<records::MapMode> mode;
  std::uint64_t page = 0;
};

// The page, or the rejection's sentence. Entries are cached only when the
// whole call succeeds.
asio::awaitable<records::Result<CataloguePage, std::string>> browse_catalogue(BrowseServices services,
                                                                              BrowseRequest request,
                                                                              CatalogueState& state);

}  // namespace app::catalogue
