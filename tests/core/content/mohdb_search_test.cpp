/*
 * Drives search_maps against a fake HTTP server and checks the list or error it returns, the
 * requests it sends and the pauses it takes. A handler lambda answers each request, often by
 * reading the page number from the query and building a JSON page for it. Search::run builds a
 * client for the fake's address, replaces its pause and warning hooks with recorders and runs the
 * coroutine to its end. The result, the recorded waits and warnings, and the fake's request list
 * are therefore compared only after run has returned.
 */
#include "core/content/mohdb/search.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <map>

#include "tests/fakes/content_fake.hpp"

namespace core::content::mohdb {
namespace {

using fakes::ContentFake;
using Reply = ContentFake::Reply;

// The id also serves as the download count and as part of the names and the link, so records with
// different ids never look alike.
std::string record(std::uint64_t id) {
  return "{\"nid\":" + std::to_string(id) + ",\"mapName\":\"dm/map" + std::to_string(id) +
         "\",\"mapFileTested\":null,\"downloads\":" + std::to_string(id) + ",\"mapFile\":{\"filename\":\"map" +
         std::to_string(id) + ".pk3\",\"filesize\":10,\"downloadLink\":\"http://h/" + std::to_string(id) + "\"}}";
}

// The total is independent of count, so a page can announce more records than it carries.
// page(200, 50, 250) holds ids 200 to 249 and announces 250.
std::string page(std::uint64_t first, std::uint64_t count, std::uint64_t total) {
  std::string body = "{\"content\":[";
  for (std::uint64_t i = 0; i < count; ++i) body += (i ? "," : "") + record(first + i);
  return body + "],\"totalElements\":" + std::to_string(total) + "}";
}

// The page number of a search request's query.
int page_of(const ContentFake::Request& request) {
  // The leading ampersand keeps the match on a whole parameter name, and 6 is the length of
  // "&page=". stoi stops at the first non-digit, so the "&mapName=..." that follows does no harm.
  const auto at = request.target.find("&page=");
  return at == std::string::npos ? -1 : std::stoi(request.target.substr(at + 6));
}

struct Search {
  std::vector<retry::Delay> waits;
  std::vector<std::string> warnings;

  // Returns the client's own error if it cannot be built; otherwise blocks until the search is
  // over. The hooks capture this, so the Search must outlive the call.
  records::Result<std::vector<CatalogueCandidate>, MohdbError> run(
      const std::string& base, const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto client = http_client(timeout, base);
    if (!client) return records::Err{client.error()};
    // Notes the delay and answers true at once, so the search goes on to its next attempt without
    // really waiting.
    client->pause = [this](retry::Delay delay) -> asio::awaitable<bool> {
      waits.push_back(delay);
      co_return true;
    };
    client->warn = [this](std::string_view message, std::string_view) { warnings.emplace_back(message); };
    asio::io_context io;
    asio::thread_pool blocking(1);
    // Nothing runs until io.run() below, which returns when the io_context has no work left. By
    // then the future holds the result, or an exception that get() throws again.
    auto future = asio::co_spawn(io, search_maps(*client, blocking.get_executor(), name), asio::use_future);
    io.run();
    blocking.join();
    return future.get();
  }
};

TEST(MohdbSearch, ReadsEveryPageUntilAllRecordsCame) {
  ContentFake fake([](const ContentFake::Request& r) {
    const int p = page_of(r);
    // Pages 0 and 1 carry 100 records each and page 2 the last 50, which adds up to the announced
    // 250.
    return Reply::text(page(static_cast<std::uint64_t>(p) * 100, p == 2 ? 50 : 100, 250));
  });
  Search search;
  auto found = search.run(fake.base_address(), "obj/obj team");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(found->size(), 250u);
  // Ids start at 0, so a last id of 249 also shows that the pages were joined in order.
  EXPECT_EQ(found->back().id, 249u);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The query is form-encoded: the slash becomes %2F and the space a plus sign.
  EXPECT_EQ(requests[0].target, "/api/external/v1/maps?size=100&page=0&mapName=obj%2Fobj+team");
  EXPECT_EQ(requests[2].target, "/api/external/v1/maps?size=100&page=2&mapName=obj%2Fobj+team");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.1 (MOHAA content resolver)");
  EXPECT_TRUE(search.waits.empty());
}

TEST(MohdbSearch, RetriesAServerErrorThreeTimesThenDropsEveryPage) {
  ContentFake fake([](const ContentFake::Request& r) {
    // Page 0 succeeds and page 1 keeps failing, so the 100 records already read must not come back
    // as a partial list.
    return page_of(r) == 0 ? Reply::text(page(0, 100, 250)) : Reply::text("busy", 503);
  });
  Search search;
  auto found = search.run(fake.base_address(), "dm/x");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "moh-db returned HTTP 503 Service Unavailable");
  EXPECT_EQ(search.waits, (std::vector<retry::Delay>{retry::Delay{1000}, retry::Delay{3000}, retry::Delay{10000}}));
  // One request for page 0, one for page 1 and three repeats of page 1 make five.
  EXPECT_EQ(fake.requests().size(), 5u);
}

TEST(MohdbSearch, RefusalsAndMalformedPagesAreNotRetried) {
  struct Case {
    Reply reply;
    std::string text;
  };
  // 501 is here because it is a server error that is still not retried, and 499 because it has no
  // known phrase. The bodies cover a negative and a fractional id, a repeated key, text after the
  // object and a missing list.
  const Case cases[] = {
      {Reply::text("no", 404), "moh-db returned HTTP 404 Not Found"},
      {Reply::text("no", 501), "moh-db returned HTTP 501 Not Implemented"},
      {Reply::text("no", 499), "moh-db returned HTTP 499 <unknown status code>"},
      {Reply::text("not json"), "malformed moh-db response"},
      {Reply::text("{\"content\":[{\"nid\":-1,\"mapName\":\"a\"}],\"totalElements\":1}"), "malformed moh-db response"},
      {Reply::text("{\"content\":[{\"nid\":1.5,\"mapName\":\"a\"}],\"totalElements\":1}"), "malformed moh-db response"},
      {Reply::text("{\"content\":[],\"totalElements\":0,\"content\":[]}"), "malformed moh-db response"},
      {Reply::text("{\"content\":[],\"totalElements\":0} x"), "malformed moh-db response"},
      {Reply::text("{\"totalElements\":0}"), "malformed moh-db response"},
  };
  for (const auto& c : cases) {
    ContentFake fake([&](const ContentFake::Request&) { return c.reply; });
    Search search;
    auto found = search.run(fake.base_address(), "dm/x");
    ASSERT_FALSE(found.has_value()) << c.text;
    EXPECT_EQ(found.error().text(), c.text);
    EXPECT_TRUE(search.waits.empty()) << c.text;
    EXPECT_EQ(fake.requests().size(), 1u) << c.text;
  }
}

// An empty page below the announced total used to be asked for again for
// ever; it ends the search with the list so far.
TEST(MohdbSearch, AnEmptyPageEndsTheSearch) {
  // Page 0 brings 100 of the announced 500 and page 1 brings none, so two requests and one warning
  // are expected.
  ContentFake fake(
      [](const ContentFake::Request& r) { return Reply::text(page_of(r) == 0 ? page(0, 100, 500) : page(0, 0, 500)); });
  Search search;
  auto found = search.run(fake.base_address(), "dm/x");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 100u);
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(search.warnings.size(), 1u);
}

TEST(MohdbSearch, StopsAfterTwentyPages) {
  ContentFake fake([](const ContentFake::Request& r) {
    // Two records a page can never reach the announced million, so only the page limit ends this
    // search: 20 pages of 2 give 40 records. It counts as a success, with one warning.
    return Reply::text(page(static_cast<std::uint64_t>(page_of(r)) * 2, 2, 1000000));
  });
  Search search;
  auto found = search.run(fake.base_address(), "dm/x");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 40u);
  EXPECT_EQ(fake.requests().size(), 20u);
  EXPECT_EQ(search.warnings.size(), 1u);
}

// Page bodies used to be read whole without a bound.
TEST(MohdbSearch, APageOverSixteenMebibytesIsMalformed) {
  ContentFake fake([](const ContentFake::Request&) {
    Reply reply;
    // Seventeen chunks of 1 MiB pass the limit by one. A chunked reply declares no length, so the
    // size shows only as the bytes arrive.
    reply.chunks.assign(17, std::string(1024 * 1024, ' '));
    return reply;
  });
  Search search;
  auto found = search.run(fake.base_address(), "dm/x");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind, MohdbError::Kind::Malformed);
  EXPECT_TRUE(search.waits.empty());
}

TEST(MohdbSearch, TimeOutsAndRefusedRedirectsAreTransportFailures) {
  {
    ContentFake fake([](const ContentFake::Request&) {
      Reply reply;
      // The reply starts a JSON body and then goes silent, so the attempt can end only by the time
      // limit. The 300 ms passed to run keeps this short, as three waits mean four attempts.
      reply.stall = true;
      reply.body = "{\"content\":[";
      return reply;
    });
    Search search;
    auto found = search.run(fake.base_address(), "dm/x", std::chrono::milliseconds(300));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, MohdbError::Kind::Timeout);
    EXPECT_EQ(search.waits.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<records::CatalogueLookupError::Timeout>(lookup_error(found.error()).reason));
  }
  // Redirects to schemes other than HTTP end as a Network error, the same kind a failed connection
  // gets.
  for (const std::string location : {"file:///etc/passwd", "ftp://127.0.0.1/x", "smb://127.0.0.1/x"}) {
    ContentFake fake([&](const ContentFake::Request&) { return Reply::redirect(location); });
    Search search;
    auto found = search.run(fake.base_address(), "dm/x");
    ASSERT_FALSE(found.has_value()) << location;
    EXPECT_EQ(found.error().kind, MohdbError::Kind::Network) << location;
  }
}

TEST(MohdbSearch, AnEmptyApiSettingCannotConfigureTheClient) {
  // The failure comes from building the client, before any request, so neither a fake server nor a
  // Search is needed.
  auto client = http_client(std::chrono::seconds(15), "");
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().text(), "could not configure moh-db client");
  EXPECT_TRUE(std::holds_alternative<records::CatalogueLookupError::Network>(lookup_error(client.error()).reason));
}

}  // namespace
}  // namespace core::content::mohdb
