// The HTTP client against a loopback HTTPS server whose certificate authority
// is made when the test runs. Where the fake sends a head and then holds the
// connection, a client that waited for the body would end in its silence
// time-out instead of the error the case expects.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host/http/async.hpp"
#include "host/http/client.hpp"
#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace http = host::http;
using fakes::HttpsFake;
using std::chrono::milliseconds;

constexpr milliseconds generous{20000};

// A client that trusts the fake's authority (or no extra one).
http::Client client_for(const fakes::TempFolder& folder, const std::string& ca_pem, milliseconds silence = generous) {
  http::ClientSettings settings;
  settings.user_agent = "Quillmar/0.1 (test)";
  if (!ca_pem.empty()) settings.ca_file = folder.write("ca.pem", ca_pem).string();
  settings.silence_timeout = silence;
  settings.total_timeout = milliseconds(60000);
  auto client = http::Client::create(settings);
  EXPECT_TRUE(client) << client.error().text();
  return std::move(*client);
}

http::Request get(const HttpsFake& fake, const std::string& path) {
  http::Request request;
  request.url = fake.base_address() + path;
  return request;
}

TEST(HttpClient, GetsThroughTheTrustedFileOnTheBlockingPool) {
  fakes::TempFolder folder;
  HttpsFake fake([](HttpsFake::Exchange& e) { e.send(HttpsFake::answer(200, "hello", {{"X-Kind", "greeting"}})); });
  const auto client = client_for(folder, fake.ca_pem());

  asio::io_context home;
  asio::thread_pool blocking(1);
  std::optional<records::Result<http::TextResponse, http::HttpFailure>> got;
  std::thread::id resumed_on;
  asio::co_spawn(
      home,
      [&]() -> asio::awaitable<void> {
        got = co_await http::fetch_text_on(blocking.get_executor(), client, get(fake, "/greeting"));
        resumed_on = std::this_thread::get_id();
      },
      asio::detached);
  home.run();
  blocking.join();

  ASSERT_TRUE(got && *got) << (got ? got->error().text() : "no result");
  EXPECT_EQ((*got)->head.status, 200);
  EXPECT_EQ((*got)->head.declared_length, 5u);
  EXPECT_EQ((*got)->head.field("x-kind"), "greeting");
  EXPECT_EQ((*got)->body, "hello");
  EXPECT_EQ(resumed_on, std::this_thread::get_id());
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/greeting");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.1 (test)");
}

TEST(HttpClient, RefusesACertificateItDoesNotTrust) {
  fakes::TempFolder folder;
  HttpsFake fake([](HttpsFake::Exchange& e) { e.send(HttpsFake::answer(200, "secret")); });
  HttpsFake other([](HttpsFake::Exchange&) {});
  // The system's store alone, and another authority's file.
  for (const std::string& ca : {std::string(), other.ca_pem()}) {
    const auto got = client_for(folder, ca).fetch_text(get(fake, "/"));
    ASSERT_FALSE(got) << got->body;
    EXPECT_EQ(got.error().error, http::HttpError::Tls) << got.error().text();
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClient, FollowsAtMostFiveRedirectsAndOnlyToHttp) {
  fakes::TempFolder folder;
  // "/hops/N" redirects to "/hops/N-1" down to "/hops/0", which answers.
  HttpsFake fake([](HttpsFake::Exchange& e) {
    const std::string& path = e.request().path;
    if (path == "/to-file") return (void)e.send(HttpsFake::answer(302, "", {{"Location", "file:///etc/passwd"}}));
    if (path == "/to-ftp") return (void)e.send(HttpsFake::answer(301, "", {{"Location", "ftp://127.0.0.1/x"}}));
    const int n = std::stoi(path.substr(6));
    if (n == 0) return (void)e.send(HttpsFake::answer(200, "arrived"));
    e.send(HttpsFake::answer(302, "moved", {{"Location", "/hops/" + std::to_string(n - 1)}}));
  });
  const auto client = client_for(folder, fake.ca_pem());

  const auto five = client.fetch_text(get(fake, "/hops/5"));
  ASSERT_TRUE(five) << five.error().text();
  EXPECT_EQ(five->body, "arrived");

  const struct {
    const char* path;
    http::HttpError error;
  } refused[] = {
      {"/hops/6", http::HttpError::TooManyRedirects},
      {"/to-file", http::HttpError::RedirectRefused},
      {"/to-ftp", http::HttpError::RedirectRefused},
  };
  for (const auto& c : refused) {
    const auto got = client.fetch_text(get(fake, c.path));
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().error, c.error) << c.path << ": " << got.error().text();
  }
  // Without following, a redirect is an answer like any other.
  auto unfollowed = get(fake, "/hops/1");
  unfollowed.redirects = 0;
  const auto got = client.fetch_text(unfollowed);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::Status);
  EXPECT_EQ(got.error().status, 302);
}

// What the receiver was handed.
struct Taken {
  int heads = 0;
  std::string body;
};

http::Receiver taking(Taken& taken) {
  http::Receiver receiver;
  receiver.head = [&taken](const http::Head&) { return ++taken.heads, true; };
  receiver.body = [&taken](std::string_view piece) { return taken.body.append(piece), true; };
  return receiver;
}

TEST(HttpClient, JudgesStatusAndDeclaredLengthBeforeTheBody) {
  fakes::TempFolder folder;
  const std::string thousand(1000, 'x');
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    const std::string& path = e.request().path;
    if (path == "/missing") {
      e.send("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n");
    } else if (path == "/huge") {
      e.send("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n");
    } else if (path == "/gone") {
      return (void)e.send(HttpsFake::answer(410, "gone"));
    } else {
      return (void)e.send(HttpsFake::answer(200, thousand));
    }
    e.hold();
  });
  const auto client = client_for(folder, fake.ca_pem());

  Taken missing;
  auto got = client.fetch(get(fake, "/missing"), taking(missing));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::Status) << got.error().text();
  EXPECT_EQ(got.error().status, 404);
  EXPECT_EQ(got.error().text(), "the server answered with an error status (404)");
  EXPECT_EQ(missing.heads, 0);

  auto capped = get(fake, "/huge");
  capped.max_body = 1000;
  Taken huge;
  got = client.fetch(capped, taking(huge));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::TooLarge) << got.error().text();
  EXPECT_EQ(got.error().bytes, 1001u);
  EXPECT_EQ(huge.heads, 0);

  // Exactly the cap passes.
  capped.url = fake.base_address() + "/exact";
  Taken exact;
  got = client.fetch(capped, taking(exact));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->received, 1000u);
  EXPECT_EQ(exact.body, thousand);

  // Asked for, an error's body is handed over with its status.
  auto errors = get(fake, "/gone");
  errors.error_bodies = true;
  const auto gone = client.fetch_text(errors);
  ASSERT_TRUE(gone) << gone.error().text();
  EXPECT_EQ(gone->head.status, 410);
  EXPECT_EQ(gone->body, "gone");
}

TEST(HttpClient, StopsAStreamedBodyAtItsCapAndOnCancel) {
  fakes::TempFolder folder;
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const int chunks = e.request().path == "/long" ? 3 : 1;
    for (int i = 0; i < chunks; ++i) e.send(HttpsFake::chunk(std::string(400, 'a' + i)));
    e.hold();
  });
  const auto client = client_for(folder, fake.ca_pem());

  auto capped = get(fake, "/long");
  capped.max_body = 1000;
  Taken streamed;
  auto got = client.fetch(capped, taking(streamed));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::TooLarge) << got.error().text();
  EXPECT_GT(got.error().bytes, 1000u);
  EXPECT_LE(streamed.body.size(), 1000u);
  EXPECT_EQ(streamed.heads, 1);

  // Stopped by the body callback, and by the cancel flag while the transfer
  // waits for more.
  http::Receiver stopping;
  stopping.body = [](std::string_view) { return false; };
  got = client.fetch(get(fake, "/one"), stopping);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::Cancelled) << got.error().text();

  std::atomic<bool> cancel{false};
  auto flagged = get(fake, "/one");
  flagged.cancel = &cancel;
  http::Receiver flagging;
  flagging.body = [&](std::string_view) { return cancel = true, true; };
  got = client.fetch(flagged, flagging);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::Cancelled) << got.error().text();
  // Served one at a time: each hold ended when its client let go.
  EXPECT_EQ(fake.requests().size(), 3u);
}

// A Stop takes effect while the peer sends nothing, before its head or in
// the middle of the body: the transfer reads the flag while it waits, so it
// ends long before the silence limit.
TEST(HttpClient, ACancelEndsATransferThatWaitsOnASilentPeer) {
  fakes::TempFolder folder;
  std::mutex mutex;
  std::condition_variable seen_changed;
  int seen = 0;
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    if (e.request().path == "/head") e.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    {
      std::lock_guard lock(mutex);
      ++seen;
      seen_changed.notify_all();
    }
    e.hold();
  });
  const auto client = client_for(folder, fake.ca_pem(), milliseconds(120000));
  for (const char* path : {"/nothing", "/head"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> cancel{false};
    const int before = [&] {
      std::lock_guard lock(mutex);
      return seen;
    }();
    std::thread stop([&] {
      std::unique_lock lock(mutex);
      seen_changed.wait_for(lock, generous, [&] { return seen > before; });
      cancel = true;
    });
    auto request = get(fake, path);
    request.cancel = &cancel;
    Taken taken;
    const auto started = std::chrono::steady_clock::now();
    const auto got = client.fetch(request, taking(taken));
    const auto took = std::chrono::steady_clock::now() - started;
    stop.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().error, http::HttpError::Cancelled) << got.error().text();
    EXPECT_LT(took, 2 * generous);
  }
}

TEST(HttpClient, EndsASilentTransfer) {
  fakes::TempFolder folder;
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    e.hold();
  });
  // Long enough that a loaded machine still hands over the first bytes
  // within it, so the silence falls in the middle of the body.
  const auto client = client_for(folder, fake.ca_pem(), milliseconds(1500));
  Taken taken;
  const auto got = client.fetch(get(fake, "/slow"), taking(taken));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().error, http::HttpError::Timeout) << got.error().text();
  EXPECT_EQ(got.error().detail, "no data for 1500 ms");
  EXPECT_EQ(taken.body, "abc");
}

TEST(HttpClient, RefusesWhatIsNotAnHttpAddressOrAProperSetting) {
  fakes::TempFolder folder;
  http::ClientSettings no_bound;
  no_bound.total_timeout = milliseconds::zero();
  EXPECT_EQ(http::Client::create(no_bound).error().error, http::HttpError::Setup);
  http::ClientSettings missing_file;
  missing_file.ca_file = (folder / "absent.pem").string();
  EXPECT_EQ(http::Client::create(missing_file).error().error, http::HttpError::Setup);
  http::ClientSettings not_pem;
  not_pem.ca_file = folder.write("not.pem", "no certificate here").string();
  EXPECT_EQ(http::Client::create(not_pem).error().error, http::HttpError::Setup);

  const auto client = http::Client::create({});
  ASSERT_TRUE(client);
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "127.0.0.1/x"}) {
    http::Request request;
    request.url = url;
    const auto got = client->fetch_text(request);
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error().error, http::HttpError::Address) << url;
  }
  http::Request injected;
  injected.url = "http://127.0.0.1:1/";
  injected.headers = {{"Accept", "a\r\nX-Evil: 1"}};
  EXPECT_EQ(client->fetch_text(injected).error().error, http::HttpError::Setup);
}

}  // namespace
