/*
 * Runs catalogue browsing from request to page against a local HTTPS fake, and checks the wording
 * of lookup errors. A browse fetches the page first, then asks for the session's folder context,
 * and after both succeed marks the items and stores them in the shared state. The tests rely on
 * that order: counts of requests and of context calls show how far a failed browse came.
 */
#include "app/catalogue/browse.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::catalogue {
namespace {

using fakes::HttpsFake;
using records::CatalogueLookupError;

TEST(LookupErrorText, GivesTheFourSentences) {
  EXPECT_EQ(lookup_error_text({CatalogueLookupError::Timeout{}}), "the map catalogue did not answer in time");
  EXPECT_EQ(lookup_error_text({CatalogueLookupError::HttpStatus{404}}),
            "the map catalogue refused the request (HTTP 404)");
  EXPECT_EQ(lookup_error_text({CatalogueLookupError::Network{"no route"}}),
            "the map catalogue could not be reached: no route");
  EXPECT_EQ(lookup_error_text({CatalogueLookupError::Malformed{"error decoding response body"}}),
            "the map catalogue sent a reply Quillmar could not read: error decoding response body");
}

// Builds one catalogue item whose package name follows from its id: id 2 gives m2.pk3, the name
// that the fixture's folder context reports as present.
std::string record(std::uint64_t nid, std::string_view title) {
  return R"({"nid":)" + std::to_string(nid) + R"(,"vid":1,"title":")" + std::string(title) + R"(","mapName":"dm/m)" +
         std::to_string(nid) + R"(","mapFile":{"filename":"m)" + std::to_string(nid) +
         R"(.pk3","filesize":10,"downloadLink":"https://f.test/m.pk3"}})";
}

// The moh-db API over TLS, answering the body the test holds.
struct Catalogue {
  // The handler reads body and status anew for each request, so a test may change them between two
  // browses on the same fixture.
  std::string body;
  int status = 200;
  // Captures this, so the fixture has to stay where it was built.
  HttpsFake fake{[this](HttpsFake::Exchange& exchange) {
    exchange.send(HttpsFake::answer(status, body, {{"Content-Type", "application/json"}}));
  }};
  fakes::TempFolder folder;
  CatalogueState state;
  BrowseServices services;
  asio::thread_pool blocking{1};
  int contexts = 0;

  Catalogue() {
    services.blocking = blocking.get_executor();
    services.mohdb_api = fake.base_address();
    // The fake's certificate is signed by its own authority, so the client needs this file to
    // accept the connection.
    services.ca_file = folder.write("ca.pem", fake.ca_pem()).string();
    services.sites = {"site.test", "storage.db.test", "db.test"};
    // Stands in for looking at the game folder. The count goes up before the "/gone" check, so
    // refused lookups are counted too.
    services.context = [this](const records::Session& session,
                              records::CatalogueKind) -> records::Result<installed::BrowseContext, std::string> {
      ++contexts;
      if (session.path == "/gone") return records::Err{std::string("The game folder is gone.")};
      installed::BrowseContext context;
      context.package_names = {"m2.pk3"};
      return context;
    };
  }
  // Waits for work already handed to the pool while the other members are still alive.
  ~Catalogue() { blocking.join(); }

  records::Result<CataloguePage, std::string> browse(std::string path = "/game", std::uint64_t page = 0) {
    BrowseRequest request;
    request.session.path = std::move(path);
    request.session.game = records::TargetGame::Spearhead;
    request.kind = records::CatalogueKind::Map;
    // A blank search must count as none: the request path checked below carries no search term.
    request.search = "  ";
    request.page = page;
    // A fresh loop per call: run returns once the coroutine is done, so the future is ready and
    // get does not block. An exception from the coroutine is thrown again there.
    asio::io_context io;
    auto future = asio::co_spawn(io, browse_catalogue(services, request, state), asio::use_future);
    io.run();
    return future.get();
  }
};

TEST(BrowseCatalogue, AnswersThePageWithStatesAndKeepsItsEntries) {
  Catalogue catalogue;
  catalogue.body = R"({"content":[)" + record(1, "One") + "," + record(2, "Two") + R"(],"totalElements":2})";
  auto page = catalogue.browse();
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->entries.size(), 2u);
  EXPECT_EQ(page->entries[0].state, ItemState::Available);
  EXPECT_EQ(page->entries[1].state, ItemState::Present);  // its package is in the folder
  EXPECT_EQ(page->total, 2u);
  EXPECT_FALSE(page->has_more);
  EXPECT_EQ(catalogue.state.entries.size(), 2u);
  // The request goes out with a page size of 48, pages counted from 0, and the comma of the sort
  // order encoded as %2C.
  EXPECT_EQ(catalogue.fake.requests().at(0).path, "/api/external/v1/maps?size=48&page=0&sort=downloads%2Cdesc");

  // The same page again, with newer data: one entry per id, the newer kept.
  catalogue.body = R"({"content":[)" + record(1, "One again") + R"(],"totalElements":1})";
  ASSERT_TRUE(catalogue.browse());
  // Still two: id 1 is replaced, and id 2 stays although the newer page lacks it.
  EXPECT_EQ(catalogue.state.entries.size(), 2u);
  EXPECT_EQ(cached_entry(catalogue.state, 1)->title, "One again");
}

TEST(BrowseCatalogue, KeepsNothingWhenAStepFails) {
  Catalogue catalogue;
  catalogue.body = R"({"content":[)" + record(1, "One") + R"(],"totalElements":1})";
  // The page comes, but the session's folder does not resolve.
  EXPECT_EQ(catalogue.browse("/gone").error(), "The game folder is gone.");
  // One request shows that the page was fetched before the folder was refused.
  EXPECT_EQ(catalogue.fake.requests().size(), 1u);
  // The fetch fails: the folder is never looked at.
  catalogue.status = 503;
  EXPECT_EQ(catalogue.browse().error(), "the map catalogue refused the request (HTTP 503)");
  catalogue.status = 200;
  catalogue.body = "[";
  EXPECT_EQ(catalogue.browse().error(),
            "the map catalogue sent a reply Quillmar could not read: error decoding response body");
  // Without the test's certificate authority the fake is not trusted.
  const std::string ca_file = catalogue.services.ca_file;
  catalogue.services.ca_file.clear();
  // The tail of this message comes from the network layer, so just the sentence's beginning is
  // compared.
  EXPECT_EQ(catalogue.browse().error().rfind("the map catalogue could not be reached: ", 0), 0u);
  catalogue.services.ca_file = ca_file;
  // The one call is from "/gone". The three fetch failures after it ended before the folder step.
  EXPECT_EQ(catalogue.contexts, 1);
  EXPECT_TRUE(catalogue.state.entries.empty());
  // A base address that is not HTTP is refused while the client is set up, with a message of its
  // own.
  catalogue.services.mohdb_api = "ftp://api.test";
  EXPECT_EQ(catalogue.browse().error(), "could not configure moh-db client");
}

}  // namespace
}  // namespace app::catalogue
