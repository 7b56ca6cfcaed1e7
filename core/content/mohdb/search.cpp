/*
 * Collects the candidates for one map name by asking for search pages in sequence. Each page has
 * an inner loop that fetches, decodes and retries, and only a decoded page reaches the outer loop,
 * which converts its records and decides whether to go on. A page that finally fails ends the
 * search with its error and discards earlier candidates, while the page limit and an empty page
 * keep them.
 */
#include "core/content/mohdb/search.hpp"

#include "host/http/async.hpp"

namespace core::content::mohdb {
namespace {

MohdbError from_failure(const host::http::HttpFailure& failure) {
  // An oversized page becomes Malformed, which is_retryable refuses, so it is not fetched again.
  if (failure.error == host::http::HttpError::TooLarge) {
    MohdbError error;
    error.kind = MohdbError::Kind::Malformed;
    error.detail = failure.text();
    return error;
  }
  return error_from_transport(failure);
}

}  // namespace

asio::awaitable<records::Result<std::vector<CatalogueCandidate>, MohdbError>> search_maps(
    MohdbClient client, asio::any_io_executor blocking, std::string name) {
  std::vector<CatalogueCandidate> candidates;
  std::uint64_t received = 0;
  for (std::uint64_t page = 0;; ++page) {
    // Tested before the request, so pages 0 to 19 are read at most; a search completed by page 19
    // returns below without the warning.
    if (page == max_pages) {
      if (client.warn) client.warn("the moh-db search stopped after 20 pages; the list so far is kept", name);
      co_return candidates;
    }
    PageWire wire;
    for (std::size_t attempt = 0;; ++attempt) {
      host::http::Request request;
      request.url = search_url(client, name, page);
      request.max_body = max_page_bytes;
      auto answer = co_await host::http::fetch_text_on(blocking, client.http, std::move(request));
      std::optional<MohdbError> failure;
      if (!answer) {
        failure = from_failure(answer.error());
      } else if (auto decoded = read_search_page(answer->body); !decoded) {
        failure.emplace();
        failure->kind = MohdbError::Kind::Malformed;
        failure->detail = decoded.error();
      } else {
        wire = std::move(*decoded);
      }
      if (!failure) break;
      if (!co_await retry::wait_before_retry(client.retry_delays, attempt, is_retryable(*failure), client.pause))
        co_return records::Err{std::move(*failure)};
    }
    // Counts records, not candidates, because the announced total includes unusable ones. With 250
    // announced, pages of 100, 100 and 50 end the search even if some gave no candidate.
    received += wire.content.size();
    for (const auto& record : wire.content)
      if (auto candidate = candidate_from_wire(record)) candidates.push_back(std::move(*candidate));
    if (received >= wire.total_elements) co_return candidates;
    if (wire.content.empty()) {
      if (client.warn) client.warn("the moh-db search ended at an empty page; the list so far is kept", name);
      co_return candidates;
    }
  }
}

}  // namespace core::content::mohdb
