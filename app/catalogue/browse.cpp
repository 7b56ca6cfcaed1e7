#include "app/catalogue/browse.hpp"

#include <chrono>
#include <type_traits>
#include <variant>

#include "app/logs/event.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "core/mapindex/map_key.hpp"

namespace app::catalogue {
namespace {

constexpr std::string_view catalogue_target = "quillmar_app::catalogue";
constexpr std::chrono::seconds browse_timeout{20};

namespace cat = core::content::catalogue;

}  // namespace

std::string lookup_error_text(const records::CatalogueLookupError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, records::CatalogueLookupError::Timeout>) {
          return "the map catalogue did not answer in time";
        } else if constexpr (std::is_same_v<E, records::CatalogueLookupError::HttpStatus>) {
          return "the map catalogue refused the request (HTTP " + std::to_string(e.status) + ")";
        } else if constexpr (std::is_same_v<E, records::CatalogueLookupError::Network>) {
          return "the map catalogue could not be reached: " + e.message;
        } else {
          return "the map catalogue sent a reply Quillmar could not read: " + e.message;
        }
      },
      error.reason);
}

std::vector<CatalogueItem> items_with_state(const std::vector<cat::CatalogueEntry>& entries,
                                            const installed::BrowseContext& context) {
  std::vector<CatalogueItem> items;
  items.reserve(entries.size());
  for (const auto& entry : entries) items.push_back(item_from_entry(entry, item_state(context, entry)));
  return items;
}

asio::awaitable<records::Result<CataloguePage, std::string>> browse_catalogue(BrowseServices services,
                                                                              BrowseRequest request,
                                                                              CatalogueState& state) {
  logs::info(catalogue_target, "browsing catalogue",
             {{"page", request.page},
              {"kind", request.kind == records::CatalogueKind::Map ? "Map" : "Mod"},
              {"sort", request.sort.log_name()},
              {"mode", request.mode ? request.mode->log_name() : std::string_view("None")},
              {"searching", !core::mapindex::trim_white_space(request.search).empty()}});

  auto client = core::content::mohdb::http_client(browse_timeout, services.mohdb_api, services.ca_file);
  if (!client) co_return records::Err{client.error().text()};

  cat::CatalogueQuery query;
  query.search = request.search;
  query.page = request.page;
  query.kind = request.kind;
  query.sort = request.sort;
  query.mode = request.mode;
  query.game = request.session.game;
  auto fetched =
      co_await cat::fetch_catalogue_page(std::move(*client), services.blocking, std::move(query), services.sites);
  if (!fetched) co_return records::Err{lookup_error_text(core::content::mohdb::lookup_error(fetched.error()))};

  auto context = services.context(request.session, request.kind);
  if (!context) co_return records::Err{std::move(context).error()};

  CataloguePage page;
  page.entries = items_with_state(fetched->entries, *context);
  page.total = fetched->total;
  page.page = fetched->page;
  page.has_more = fetched->has_more;
  cache_entries(state, fetched->entries);
  co_return page;
}

}  // namespace app::catalogue
