/*
 * Fetches one page of maps or mods and turns it into catalogue entries. The query becomes a list
 * of pairs and then an address, the transfer runs on the blocking executor and gathers the body in
 * a shared buffer, and the coroutine decodes that buffer with the reader for the kind asked for.
 * entries_of converts the records and works out whether a further page exists. Failures come back
 * as MohdbError values, with unreadable replies kept apart from transport errors.
 */
#include "core/content/catalogue/fetch.hpp"

#include <limits>

#include "core/content/url.hpp"
#include "core/mapindex/map_key.hpp"
#include "host/http/async.hpp"

namespace core::content::catalogue {
namespace {

using mohdb::MohdbError;

// Name leaves the switch because its field differs between maps and mods; the other two orders are
// the same for both.
std::string_view sort_value(records::CatalogueKind kind, records::CatalogueSort sort) {
  switch (sort.value) {
    case records::CatalogueSort::Popular: return "downloads,desc";
    case records::CatalogueSort::Newest: return "nid,desc";
    case records::CatalogueSort::Name: break;
  }
  return kind == records::CatalogueKind::Map ? "mapName,asc" : "modName,asc";
}

std::string_view game_code(records::TargetGame game) {
  switch (game.value) {
    case records::TargetGame::AlliedAssault: return "MOHAA";
    case records::TargetGame::Spearhead: return "MOHSH";
    case records::TargetGame::Breakthrough: break;
  }
  return "MOHBT";
}

// Sent as a mapName filter, the same pair that a search with a slash uses.
std::string_view mode_prefix(records::MapMode mode) {
  switch (mode.value) {
    case records::MapMode::Deathmatch: return "dm/";
    case records::MapMode::Objective: return "obj/";
    case records::MapMode::Liberation: break;
  }
  return "lib/";
}

MohdbError malformed(std::string detail) {
  MohdbError error;
  error.kind = MohdbError::Kind::Malformed;
  error.detail = std::move(detail);
  return error;
}

// The entries of a decoded page, less the records that give none.
template <class Page, class Convert>
CatalogueEntryPage entries_of(Page page, std::uint64_t number, Convert convert) {
  // The total stays the server's count, including records that gave no entry. A page may therefore
  // hold fewer entries than were asked for while more pages follow, so has_more goes by page
  // number and not by entries.
  CatalogueEntryPage out;
  out.entries.reserve(page.content.size());
  for (auto& record : page.content)
    if (auto entry = convert(std::move(record))) out.entries.push_back(std::move(*entry));
  out.total = page.total_elements;
  out.page = number;
  out.has_more = has_more(page.last, number, page.total_elements);
  return out;
}

}  // namespace

QueryPairs build_browse_query(const CatalogueQuery& query) {
  QueryPairs pairs{{"size", std::to_string(browse_page_size)},
                   {"page", std::to_string(query.page)},
                   {"sort", std::string(sort_value(query.kind, query.sort))}};
  // Trimmed first, so a blank search adds no pair.
  const std::string search(mapindex::trim_white_space(query.search));
  if (query.kind == records::CatalogueKind::Mod) {
    if (!search.empty()) pairs.emplace_back("title", search);
    if (query.game) pairs.emplace_back("gameType", std::string(game_code(*query.game)));
    return pairs;
  }
  // A search with a slash names a map file path: it is the only filter.
  if (search.find_first_of("/\\") != std::string::npos) {
    // Returning here keeps the mode from adding a second mapName: "dm/mohdm1" with Objective
    // chosen sends only "dm/mohdm1".
    pairs.emplace_back("mapName", search);
    return pairs;
  }
  if (!search.empty()) pairs.emplace_back("title", search);
  if (query.mode) pairs.emplace_back("mapName", std::string(mode_prefix(*query.mode)));
  return pairs;
}

std::string browse_url(const mohdb::MohdbClient& client, const CatalogueQuery& query) {
  return client.base + std::string(query.kind == records::CatalogueKind::Map ? maps_path : mods_path) + "?" +
         form_urlencoded(build_browse_query(query));
}

// Pages count from 0. Page 1 of 97 records has seen 2 x 48 = 96, so one more page follows; with a
// total of 96 none does.
bool has_more(std::optional<bool> last, std::uint64_t page, std::uint64_t total) {
  if (last) return !*last;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Both steps stop at the largest value; wrapping round would make a huge page number look like
  // an early one and report more pages.
  const std::uint64_t next = page == max ? max : page + 1;
  const std::uint64_t seen = next > max / browse_page_size ? max : next * browse_page_size;
  return seen < total;
}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended; references could outlast the caller's objects.
asio::awaitable<records::Result<CatalogueEntryPage, MohdbError>> fetch_catalogue_page(mohdb::MohdbClient client,
                                                                                      asio::any_io_executor blocking,
                                                                                      CatalogueQuery query,
                                                                                      CatalogueSites sites) {
  host::http::Request request;
  request.url = browse_url(client, query);
  request.max_body = max_browse_bytes;
  // What arrived, on the blocking pool's thread; read here only after the
  // transfer ended.
  struct Received {
    bool head = false;
    std::string body;
  };
  // Shared with both callbacks, so the buffer lives as long as whichever side finishes last.
  auto received = std::make_shared<Received>();
  host::http::Receiver receiver;
  // Records that a reply had begun, which later tells a body that broke off from a request that
  // got no answer.
  receiver.head = [received](const host::http::Head&) {
    received->head = true;
    return true;
  };
  receiver.body = [received](std::string_view piece) {
    received->body.append(piece);
    return true;
  };
  auto answer = co_await host::http::fetch_on(blocking, client.http, std::move(request), std::move(receiver));
  if (!answer) {
    const auto& failure = answer.error();
    // Past the head, or a body over the cap: the reply is unreadable.
    if (received->head || failure.error == host::http::HttpError::TooLarge)
      co_return records::Err{malformed(failure.text())};
    // Nothing had arrived yet, so the transport's own reason is passed on.
    co_return records::Err{mohdb::error_from_transport(failure)};
  }
  const std::string_view decoding = "error decoding response body";
  if (query.kind == records::CatalogueKind::Map) {
    auto page = read_browse_map_page(received->body);
    if (!page) co_return records::Err{malformed(std::string(decoding))};
    // Capturing sites by reference is sound because the conversion ends before the coroutine's
    // frame does.
    co_return entries_of(std::move(*page), query.page,
                         [&sites](BrowseMapWire record) { return entry_from_map(std::move(record), sites); });
  }
  auto page = read_browse_mod_page(received->body);
  if (!page) co_return records::Err{malformed(std::string(decoding))};
  co_return entries_of(std::move(*page), query.page,
                       [&sites](BrowseModWire record) { return entry_from_mod(std::move(record), sites); });
}

}  // namespace core::content::catalogue
