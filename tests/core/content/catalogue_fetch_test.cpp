/*
 * Checks how a catalogue query becomes a request address, and how the answer becomes a page of
 * entries or a classified error. The fetches run the real coroutine against a local fake server,
 * over plain HTTP where only the answer matters and over TLS where the connection is part of the
 * test. Fetch::run hides the event loop and the worker thread, so each test reads as one blocking
 * call. The failure tests turn on when things go wrong: trouble before the response head is a
 * network or time-out error, trouble in the body an unreadable answer.
 */
#include "core/content/catalogue/fetch.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::content::catalogue {
namespace {

using fakes::ContentFake;
using Reply = ContentFake::Reply;
using records::CatalogueKind;
using records::CatalogueSort;
using records::MapMode;
using records::TargetGame;

const CatalogueSites sites{"site.test", "storage.db.test", "db.test"};

TEST(CatalogueQueryPairs, FollowKindSearchModeAndGame) {
  struct Case {
    CatalogueQuery query;
    std::string_view pairs;
  };
  // Takes the fields in the order the cases vary them, with the page last so that most cases can
  // leave it out.
  const auto q = [](CatalogueKind kind, std::string search, CatalogueSort sort, std::optional<MapMode> mode,
                    std::optional<TargetGame> game,
                    std::uint64_t page = 0) { return CatalogueQuery{std::move(search), page, kind, sort, mode, game}; };
  // A map search with a slash or backslash is taken as a map name and sent as mapName. It then
  // replaces the mode's prefix: "dm/mohdm1" with Deathmatch sends no separate "dm/". Other map
  // searches go to title, and the mode's prefix may join them. Mods search by title even for
  // "a/b", ignore the mode and send the game as gameType, which maps leave out. White space is
  // trimmed from both ends, including the wide U+3000, and a search with nothing left adds no
  // pair.
  const Case cases[] = {
      {q(CatalogueKind::Map, "", CatalogueSort::Popular, MapMode::Objective, TargetGame::Spearhead),
       "size=48&page=0&sort=downloads%2Cdesc&mapName=obj%2F"},
      {q(CatalogueKind::Map, "  dm/mohdm1 \t", CatalogueSort::Newest, MapMode::Deathmatch, std::nullopt, 3),
       "size=48&page=3&sort=nid%2Cdesc&mapName=dm%2Fmohdm1"},
      {q(CatalogueKind::Map, "Dm\\Mohdm1", CatalogueSort::Name, std::nullopt, std::nullopt),
       "size=48&page=0&sort=mapName%2Casc&mapName=Dm%5CMohdm1"},
      {q(CatalogueKind::Map, " \u3000 ", CatalogueSort::Popular, std::nullopt, std::nullopt),
       "size=48&page=0&sort=downloads%2Cdesc"},
      {q(CatalogueKind::Map, " Stalingrad Winter ", CatalogueSort::Popular, MapMode::Liberation, std::nullopt),
       "size=48&page=0&sort=downloads%2Cdesc&title=Stalingrad+Winter&mapName=lib%2F"},
      {q(CatalogueKind::Mod, " sounds & more ", CatalogueSort::Name, MapMode::Objective, TargetGame::AlliedAssault),
       "size=48&page=0&sort=modName%2Casc&title=sounds+%26+more&gameType=MOHAA"},
      {q(CatalogueKind::Mod, "a/b", CatalogueSort::Popular, std::nullopt, TargetGame::Breakthrough),
       "size=48&page=0&sort=downloads%2Cdesc&title=a%2Fb&gameType=MOHBT"},
      {q(CatalogueKind::Mod, "", CatalogueSort::Newest, std::nullopt, std::nullopt), "size=48&page=0&sort=nid%2Cdesc"},
  };
  for (const auto& c : cases) {
    // The client only supplies the base address here; no request is sent.
    auto client = mohdb::http_client(std::chrono::seconds(1), "api.test");
    ASSERT_TRUE(client);
    const auto url = browse_url(*client, c.query);
    const std::string path = c.query.kind == CatalogueKind::Map ? "/api/external/v1/maps?" : "/api/external/v1/mods?";
    EXPECT_EQ(url, "https://api.test" + path + std::string(c.pairs)) << c.query.search;
  }
}

// Builds a record that passes every check, with its values derived from nid so that entries can be
// told apart: nid 5 gives vid 1005, "dm/m5" and "s/5.jpg". The title goes into the JSON as it is,
// so it must not hold a quote or a backslash.
std::string map_record(std::uint64_t nid, std::string_view title) {
  return R"({"nid":)" + std::to_string(nid) + R"(,"vid":)" + std::to_string(nid + 1000) + R"(,"title":")" +
         std::string(title) + R"(","mapName":"dm/m)" + std::to_string(nid) + R"(","images":["s/)" +
         std::to_string(nid) + R"(.jpg"],"mapFile":{"filename":"m)" + std::to_string(nid) +
         R"(.pk3","filesize":10,"downloadLink":"https://f.test/m.pk3"}})";
}

// The settings of one fetch, which a test may change between runs. An empty ca_file does for plain
// HTTP; a TLS fake needs its own certificate authority here.
struct Fetch {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::string ca_file;

  // Blocks until the fetch is over and returns its result. An error in building the client comes
  // back the same way as one from the fetch.
  records::Result<CatalogueEntryPage, mohdb::MohdbError> run(const std::string& base, CatalogueQuery query) {
    auto client = mohdb::http_client(timeout, base, ca_file);
    if (!client) return records::Err{client.error()};
    // The coroutine runs on this thread inside io.run(), with one worker thread lent to it for
    // blocking work. Without the run call nothing would start and future.get() would wait for
    // ever.
    asio::io_context io;
    asio::thread_pool blocking(1);
    auto future =
        asio::co_spawn(io, fetch_catalogue_page(*client, blocking.get_executor(), query, sites), asio::use_future);
    io.run();
    // The worker is joined before client and query go out of scope, so nothing on it can outlive
    // them. By then io.run() has returned and the future is ready.
    blocking.join();
    return future.get();
  }
};

// The sort keeps its default, which shows in the request as "downloads%2Cdesc".
CatalogueQuery maps(std::uint64_t page = 0) {
  CatalogueQuery query;
  query.kind = CatalogueKind::Map;
  query.page = page;
  return query;
}

TEST(CatalogueFetch, TurnsAPageIntoEntriesOverTls) {
  // A record without a title or map name gives no entry; the total stays.
  const std::string body = R"({"content":[)" + map_record(5, "Five") + R"(,{"nid":6,"vid":7},)" +
                           map_record(8, "&lt;Eight&gt;") + R"(],"totalElements":100})";
  // The handler holds body by reference, so body is declared first and outlives the fake.
  fakes::HttpsFake fake([&body](fakes::HttpsFake::Exchange& exchange) {
    exchange.send(fakes::HttpsFake::answer(200, body, {{"Content-Type", "application/json"}}));
  });
  fakes::TempFolder folder;
  Fetch fetch;
  fetch.ca_file = folder.write("ca.pem", fake.ca_pem()).string();
  const auto page = fetch.run(fake.base_address(), maps(1));
  // The streamed text is evaluated only when the check fails, so error() is not called on a page
  // that succeeded.
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->entries.size(), 2u);
  EXPECT_EQ(page->entries[0].id, 5u);
  // The entities reach the entry as plain characters, because they are decoded after markup has
  // been removed.
  EXPECT_EQ(page->entries[1].title, "<Eight>");
  EXPECT_EQ(page->entries[1].image_urls, std::vector<std::string>{"https://storage.db.test/s/8.jpg"});
  EXPECT_EQ(page->total, 100u);
  EXPECT_EQ(page->page, 1u);
  EXPECT_TRUE(page->has_more);  // (1 + 1) x 48 < 100
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].path, "/api/external/v1/maps?size=48&page=1&sort=downloads%2Cdesc");
}

TEST(CatalogueFetch, ModsAndLastDecideTheirOwnWay) {
  ContentFake fake([](const ContentFake::Request&) {
    // A total of 0 would mean no further page, as (0 + 1) x 48 is not below 0, so has_more can
    // only come from "last". The space after the closing brace is allowed, unlike the stray text
    // in the failure cases.
    return Reply::text(R"({"content":[{"nid":2,"vid":3,"modName":"M"}],"totalElements":0,"last":false} )");
  });
  CatalogueQuery query;
  query.kind = CatalogueKind::Mod;
  const auto page = Fetch{}.run(fake.base_address(), query);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->entries.at(0).kind, CatalogueKind::Mod);
  EXPECT_TRUE(page->has_more);  // "last": false, whatever the total
  EXPECT_EQ(fake.requests().at(0).target.rfind("/api/external/v1/mods?", 0), 0u);
}

TEST(CatalogueFetch, ClassifiesEveryFailure) {
  struct Case {
    std::string_view name;
    Reply reply;
    mohdb::MohdbError::Kind kind;
    std::string_view lookup;  // the description carried, or its start
  };
  // One record without vid spoils the whole page, whereas one that merely lacks a title and a name
  // is skipped. A key given twice is refused and not settled by the last value. Text after the
  // JSON is refused too. A redirect to a scheme other than http or https is not followed and
  // counts as a network error.
  const Case cases[] = {
      {"status", Reply::text("nope", 404), mohdb::MohdbError::Kind::HttpStatus, ""},
      {"not json", Reply::text("<html>"), mohdb::MohdbError::Kind::Malformed, "error decoding response body"},
      {"a record without vid", Reply::text(R"({"content":[{"nid":1}],"totalElements":1})"),
       mohdb::MohdbError::Kind::Malformed, "error decoding response body"},
      {"nid twice", Reply::text(R"({"content":[{"nid":1,"vid":1,"nid":2}],"totalElements":1})"),
       mohdb::MohdbError::Kind::Malformed, "error decoding response body"},
      {"trailing text", Reply::text(R"({"content":[],"totalElements":0} x)"), mohdb::MohdbError::Kind::Malformed,
       "error decoding response body"},
      {"file redirect", Reply::redirect("file:///etc/passwd"), mohdb::MohdbError::Kind::Network, ""},
      {"ftp redirect", Reply::redirect("ftp://127.0.0.1/x"), mohdb::MohdbError::Kind::Network, ""},
  };
  for (const auto& c : cases) {
    ContentFake fake([&c](const ContentFake::Request&) { return c.reply; });
    const auto page = Fetch{}.run(fake.base_address(), maps());
    ASSERT_FALSE(page) << c.name;
    EXPECT_EQ(page.error().kind, c.kind) << c.name << ": " << page.error().text();
    // An empty lookup leaves the description unchecked, as for the cases whose wording is not
    // fixed here.
    if (!c.lookup.empty()) {
      EXPECT_EQ(page.error().description(), c.lookup) << c.name;
    }
    // The fake would count a second attempt, so this shows that a failed page is reported at once.
    EXPECT_EQ(fake.requests().size(), 1u) << c.name << ": never retried";
  }
  // The number is checked apart from the table, since only an HTTP status error has one to carry.
  ContentFake status([](const ContentFake::Request&) { return Reply::text("nope", 404); });
  EXPECT_EQ(Fetch{}.run(status.base_address(), maps()).error().status, 404);
}

TEST(CatalogueFetch, ABodyThatBreaksOffOrStallsAfterTheHeadIsUnreadable) {
  fakes::HttpsFake fake([](fakes::HttpsFake::Exchange& exchange) {
    // One fake serves both halves of the test, told apart by the page asked for: page 0 breaks off
    // and page 1 stalls.
    if (exchange.request().path.find("page=1") != std::string::npos) {
      // The head and part of the body, then silence until the client leaves.
      exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n{\"content\":[");
      // The connection stays open, so only the client's time-out can end this exchange.
      exchange.hold();
      return;
    }
    // The head promises more than the body that comes.
    exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n{\"content\":[");
  });
  fakes::TempFolder folder;
  Fetch fetch;
  fetch.ca_file = folder.write("ca.pem", fake.ca_pem()).string();
  // The default 30 seconds are not used up here: the connection closes long before the 500
  // promised bytes, and that ends the read.
  auto page = fetch.run(fake.base_address(), maps(0));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, mohdb::MohdbError::Kind::Malformed) << page.error().text();
  // Long enough for the head to come first on a loaded machine under the
  // sanitizers (at 1.5 s the handshake itself once ran out of time there).
  fetch.timeout = std::chrono::milliseconds(6000);
  page = fetch.run(fake.base_address(), maps(1));
  ASSERT_FALSE(page);
  // The time-out counts as an unreadable body because the head had already come. Before the head
  // the same time-out has a kind of its own, as the next test shows.
  EXPECT_EQ(page.error().kind, mohdb::MohdbError::Kind::Malformed) << page.error().text();
  // The kind is the same as for a body that broke off, so only the description tells that time ran
  // out.
  EXPECT_NE(page.error().description().find("took too long"), std::string::npos) << page.error().description();
}

TEST(CatalogueFetch, NoAnswerBeforeTheTimeOutOrNoServerAtAll) {
  // No head at all, until the client leaves.
  fakes::HttpsFake fake([](fakes::HttpsFake::Exchange& exchange) { exchange.hold(); });
  fakes::TempFolder folder;
  Fetch fetch;
  fetch.ca_file = folder.write("ca.pem", fake.ca_pem()).string();
  // This may be short, unlike in the stalled body test: whether time runs out in the handshake or
  // in the wait for the head, no head has come.
  fetch.timeout = std::chrono::milliseconds(1500);
  EXPECT_EQ(fetch.run(fake.base_address(), maps()).error().kind, mohdb::MohdbError::Kind::Timeout);
  // Without the test's certificate authority the server is not trusted.
  EXPECT_EQ(Fetch{}.run(fake.base_address(), maps()).error().kind, mohdb::MohdbError::Kind::Network);
  // A port nobody listens on (the fake's, once it is gone).
  std::string base;
  {
    // The fake lives only in this block. Its address is copied out first, and its end frees the
    // port before the fetch below.
    ContentFake gone([](const ContentFake::Request&) { return Reply::text(""); });
    base = gone.base_address();
  }
  EXPECT_EQ(Fetch{}.run(base, maps()).error().kind, mohdb::MohdbError::Kind::Network);
}

TEST(CatalogueFetch, ABodyPast16MiBIsRefusedAsUnreadable) {
  // A valid page padded with white space to exactly 16 MiB is read; one byte
  // more is not, though it is just as valid.
  const std::string page = R"({"content":[],"totalElements":0})";
  // The padding makes up the difference, so the JSON and the spaces together come to
  // max_browse_bytes, which is 16777216.
  const std::string exact = page + std::string(max_browse_bytes - page.size(), ' ');
  // Both bodies parse equally well, so the size limit alone can explain a different result.
  for (const bool over : {false, true}) {
    const std::string body = over ? exact + " " : exact;
    ContentFake fake([&body](const ContentFake::Request&) { return Reply::text(body); });
    const auto got = Fetch{}.run(fake.base_address(), maps());
    if (!over) {
      EXPECT_TRUE(got) << got.error().text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, mohdb::MohdbError::Kind::Malformed);
    }
  }
}

}  // namespace
}  // namespace core::content::catalogue
