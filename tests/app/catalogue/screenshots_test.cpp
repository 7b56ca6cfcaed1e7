/*
 * Checks how a screenshot is fetched from the storage host and handed over as a data URL.
 * base64_standard and image_mime are tested alone, then catalogue_image runs through Storage: the
 * entry cached under an id gives the address at an index, a local TLS host answers, and the result
 * is compared along with what was kept in state.images. A test must set Storage's answer before
 * its first request, because the server's handler calls it for each exchange.
 */
#include "app/catalogue/screenshots.hpp"
#include "core/content/catalogue/images.hpp"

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
namespace cat = core::content::catalogue;

TEST(Base64Standard, PadsTheLastGroup) {
  // The last input holds a zero byte, so its length of 5 is given explicitly. FF FE 00 encodes to
  // //4A and FB EF to ++8=, which covers both special characters of the standard alphabet and a
  // padded group.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xFF\xFE\x00\xFB\xEF", 5), "//4A++8="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_standard(in), out);
}

TEST(ImageMime, TakesTheTypeBeforeItsParameters) {
  // Case is ignored, JPG becomes jpeg, and blanks around the type are trimmed. Blanks inside it
  // are not, so image/png x is no match, and a type that stands only among the parameters does not
  // count.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"image/JPG; charset=binary", "image/jpeg"},
      {" \timage/png\t", "image/png"},
      {"IMAGE/WEBP", "image/webp"},
      {"image/gif;", "image/gif"},
      {"image/jpeg", "image/jpeg"},
      {"image/svg+xml", std::nullopt},
      {"application/octet-stream", std::nullopt},
      {"", std::nullopt},
      {" ; image/png", std::nullopt},
      {"image/png x", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cat::image_mime(in), out) << in;
}

// A storage host over TLS whose answers the test picks by path, and an
// entry (id 7) whose screenshots are on it.
struct Storage {
  std::function<void(HttpsFake::Exchange&)> answer;
  HttpsFake fake{[this](HttpsFake::Exchange& exchange) { answer(exchange); }};
  fakes::TempFolder folder;
  CatalogueState state;
  ScreenshotServices services;
  asio::thread_pool blocking{1};

  explicit Storage(std::vector<std::string> paths) {
    services.blocking = blocking.get_executor();
    // The .invalid domain is reserved and never resolves, so a request to the API instead of the
    // storage host would fail. The image addresses come from the cached entry alone.
    services.mohdb_api = "https://api.invalid";
    services.ca_file = folder.write("ca.pem", fake.ca_pem()).string();
    services.sites = {"site.test", fake.base_address(), "127.0.0.1"};
    cat::CatalogueEntry entry;
    entry.id = 7;
    // The position of a path is the index that get takes, so get(7, 0) asks for the first path.
    for (const auto& path : paths) entry.image_urls.push_back(fake.base_address() + path);
    entry.image_count = entry.image_urls.size();
    cache_entries(state, {entry});
  }
  ~Storage() { blocking.join(); }

  // Each call gets its own io_context. run returns when the coroutine has finished, so the future
  // is ready by the time it is read.
  records::Result<std::string, std::string> get(std::uint64_t id, std::uint64_t index) {
    asio::io_context io;
    auto future = asio::co_spawn(io, catalogue_image(services, state, id, index), asio::use_future);
    io.run();
    return future.get();
  }
};

// Each field passed in must end with its own line break. The one added here is the blank line that
// closes the head, so a body can be appended directly.
std::string head(std::string_view fields) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\n" + std::string(fields) + "\r\n";
}

TEST(CatalogueImage, AnswersADataUrlAndKeepsIt) {
  Storage storage({"/a.jpg", "/b.png"});
  storage.answer = [](HttpsFake::Exchange& exchange) {
    // The three bytes of foo make exactly one group, Zm9v, so no padding appears.
    exchange.send(HttpsFake::answer(200, "foo", {{"Content-Type", "image/JPG; charset=x"}}));
  };
  EXPECT_EQ(storage.get(7, 0).value_or("?"), "data:image/jpeg;base64,Zm9v");
  // Known now: answered without a request, even when the entry is gone.
  storage.state.entries.clear();
  EXPECT_EQ(storage.get(7, 0).value_or("?"), "data:image/jpeg;base64,Zm9v");
  // Two answers but one request: the kept image is looked up before the entry, which had been
  // cleared in between.
  EXPECT_EQ(storage.fake.requests().size(), 1u);
  EXPECT_EQ(storage.fake.requests()[0].path, "/a.jpg");
}

TEST(CatalogueImage, RefusesWhatIsNoScreenshotOfTheCatalogue) {
  Storage storage({"/a.jpg"});
  storage.answer = [](HttpsFake::Exchange& exchange) {
    exchange.send(HttpsFake::answer(200, "x", {{"Content-Type", "image/png"}}));
  };
  // The entry has one screenshot, so index 1 is the first one out of range. Id 8 on the next line
  // was never cached and gets the same message.
  EXPECT_EQ(storage.get(7, 1).error(), "moh-db lists no such screenshot.");
  EXPECT_EQ(storage.get(8, 0).error(), "moh-db lists no such screenshot.");
  // An address that the storage rule would change (http to https, a host
  // outside the domain) is never asked.
  cat::CatalogueEntry odd;
  odd.id = 9;
  odd.image_urls = {"http://127.0.0.1/a.jpg", "https://elsewhere.test/a.jpg"};
  cache_entries(storage.state, {odd});
  EXPECT_EQ(storage.get(9, 0).error(), "moh-db did not return an image");
  EXPECT_EQ(storage.get(9, 1).error(), "moh-db did not return an image");
  EXPECT_TRUE(storage.fake.requests().empty());
  // No screenshot of entry 7 was fetched in this test, so no kept image can answer before the
  // client is configured.
  storage.services.mohdb_api = "";
  EXPECT_EQ(storage.get(7, 0).error(), "could not configure moh-db client");
}

TEST(CatalogueImage, JudgesStatusTypeAndSize) {
  constexpr std::uint64_t limit = cat::max_image_bytes;
  // The cases hold references to this string, so it has to outlive the loop that runs them.
  const std::string exact(limit, 'x');
  struct Case {
    std::string_view name;
    std::function<void(HttpsFake::Exchange&)> answer;
    std::string_view result;  // the data URL's start, or the rejection
    bool ok;
  };
  const Case cases[] = {
      {"exactly 4 MiB",
       [&](HttpsFake::Exchange& e) {
         // A body of exactly the limit is accepted. Three x bytes encode to eHh4, and only that
         // start of the long result is compared.
         e.send(HttpsFake::answer(200, exact, {{"Content-Type", "image/gif"}}));
       },
       "data:image/gif;base64,eHh4", true},
      {"empty",
       [](HttpsFake::Exchange& e) {
         // An empty body is no error: the data URL simply ends after the comma.
         e.send(HttpsFake::answer(200, "", {{"Content-Type", "image/webp"}}));
       },
       "data:image/webp;base64,", true},
      {"one byte more, streamed",
       [&](HttpsFake::Exchange& e) {
         // A chunked answer declares no length, so the excess shows only while reading: the first
         // chunk fills the limit and the single y goes over it.
         e.send(head("Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n"));
         e.send(HttpsFake::chunk(exact));
         e.send(HttpsFake::chunk("y"));
         e.send(HttpsFake::chunk(""));
       },
       "moh-db image is too large", false},
      {"one byte more, declared",
       [&](HttpsFake::Exchange& e) {
         // Only the head: the call must end without waiting for a body.
         e.send(head("Content-Type: image/png\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n"));
         // The connection stays open without a body, so only a judgement on the declared length
         // can end the call here.
         e.hold();
       },
       "moh-db image is too large", false},
      {"svg",
       [](HttpsFake::Exchange& e) {
         e.send(HttpsFake::answer(200, "<svg/>", {{"Content-Type", "image/svg+xml"}}));
       },
       "moh-db did not return an image", false},
      {"no type", [](HttpsFake::Exchange& e) { e.send(HttpsFake::answer(200, "x")); }, "moh-db did not return an image",
       false},
      {"a type that is no visible ASCII",
       [](HttpsFake::Exchange& e) {
         e.send(HttpsFake::answer(200, "x", {{"Content-Type", "image/png\x01"}}));
       },
       "moh-db did not return an image", false},
      {"status",
       [](HttpsFake::Exchange& e) {
         // The type is a valid image type, so the rejection shows that the status is judged before
         // it.
         e.send(HttpsFake::answer(404, "gone", {{"Content-Type", "image/png"}}));
       },
       "moh-db returned HTTP 404 Not Found", false},
      {"broken body",
       [](HttpsFake::Exchange& e) { e.send(head("Content-Type: image/png\r\nContent-Length: 100\r\n") + "short"); },
       "moh-db network request failed", false},
      {"redirect to a file",
       [](HttpsFake::Exchange& e) {
         // A redirect to another scheme is not followed and counts as a failed request.
         e.send("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
       },
       "moh-db network request failed", false},
  };
  for (const auto& c : cases) {
    // A fresh Storage for each case, so no image kept by an earlier one can answer and the count
    // of kept images starts at zero.
    Storage storage({"/shot.png"});
    storage.answer = c.answer;
    const auto got = storage.get(7, 0);
    if (c.ok) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got->substr(0, c.result.size()), c.result) << c.name;
      EXPECT_EQ(storage.state.images.size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.result) << c.name;
      EXPECT_TRUE(storage.state.images.empty()) << c.name << ": nothing kept";
    }
  }
}

}  // namespace
}  // namespace app::catalogue
