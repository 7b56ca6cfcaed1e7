// The updater against a loopback HTTPS server: the manifest check, the
// package download with its progress, its limits and its stop, and the
// signature check before anything is handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/update/updater.hpp"
#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/minisign_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace update = host::update;
using fakes::HttpsFake;
using std::chrono::milliseconds;

// Fixed, so that the settings, the manifests and the releases agree whatever machine runs the
// tests.
constexpr const char* platform = "linux-x86_64";

// The keys are made once for the suite, while each test gets its own temporary folder for the
// certificate and the staged packages.
class UpdateDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys_ = new fakes::MinisignKeys(); }
  static void TearDownTestSuite() { delete keys_; }
  void SetUp() override { ASSERT_TRUE(keys_->ok()) << keys_->problem(); }

  // The certificate authority of this fake is written to a file and named in the settings, since
  // the client would otherwise have no reason to accept the fake's certificate. The current
  // version, 0.8.0, is what the offers in the tests are measured against.
  update::UpdaterSettings settings(const HttpsFake& fake, const std::string& path = "/latest.json") {
    update::UpdaterSettings s;
    s.public_key = keys_->key_setting();
    s.manifest_url = fake.base_address() + path;
    s.current_version = "0.8.0";
    s.ca_file = folder_.write("ca.pem", fake.ca_pem()).string();
    s.timeout = milliseconds(20000);
    s.platform = platform;
    return s;
  }
  update::Updater make(update::UpdaterSettings s) {
    auto made = update::Updater::create(std::move(s));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(made) << made.error().text();
    return std::move(*made);
  }
  // A release of `version` at `url`, signed for `signed_for`.
  update::Release release(const std::string& url, const std::string& package, const std::string& version = "0.9.0",
                          const std::string& signed_for = "quillmar 0.9.0 linux-x86_64") {
    update::Release r;
    r.version = version;
    r.current_version = "0.8.0";
    r.platform = platform;
    r.url = url;
    // The signature covers the package given here, not what the server later sends, so a test can
    // serve other bytes under a signature that is valid in itself.
    auto signature = keys_->sign(package, signed_for);
    EXPECT_TRUE(signature);
    r.signature = signature.value_or("");
    return r;
  }

  // Where the packages are staged: emptied again whenever one is dropped.
  std::filesystem::path staging() const { return folder_.folder("staging"); }

  static fakes::MinisignKeys* keys_;
  fakes::TempFolder folder_;
};
fakes::MinisignKeys* UpdateDownload::keys_ = nullptr;

// The version and the url go into the JSON as they are, unescaped, so they must hold no quotes or
// backslashes. The signature is a fixed text: the check passes it on without verifying it, and
// only a download reads it.
std::string manifest(const std::string& version, const std::string& url) {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":{")" + platform +
         R"(":{"url":")" + url + R"(","signature":"c2ln"}}})";
}

TEST_F(UpdateDownload, AnAddressThatIsNotHttpsIsRefused) {
  update::UpdaterSettings s;
  s.public_key = keys_->key_setting();
  s.manifest_url = "http://127.0.0.1:9/latest.json";
  s.current_version = "0.8.0";
  auto made = update::Updater::create(s);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "Quillmar only takes updates over https, not from http://127.0.0.1:9/latest.json");

  // The address is now https and the key blank, so the key is the one thing left to refuse.
  s.manifest_url = "https://127.0.0.1:9/latest.json";
  s.public_key = "  ";
  auto keyless = update::Updater::create(s);
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error().kind, update::UpdateErrorKind::Key);

  // A package address from the manifest is held to the same rule.
  HttpsFake fake(
      [](HttpsFake::Exchange& e) { e.send(HttpsFake::answer(200, manifest("0.9.0", "http://127.0.0.1:9/q"))); });
  auto checked = make(settings(fake)).check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "Quillmar only takes updates over https, not from http://127.0.0.1:9/q");
}

TEST_F(UpdateDownload, TheCheckOffersOnlyAStrictlyNewerReleaseForThisPlatform) {
  std::mutex lock;
  std::string answer;
  // The handler and the test share the answer text, which the loop below replaces between checks;
  // the lock guards it on both sides.
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    std::lock_guard guard(lock);
    e.send(answer);
  });
  const auto updater = make(settings(fake));
  struct Case {
    std::string answer;
    bool offered;
    std::string error;  // empty: no error
  };
  const std::string url = fake.base_address() + "/quillmar";
  // Against 0.8.0, the same version, its own release candidate and 0.7.9 are no offer, and neither
  // is 9.0.0 with an entry for another platform only. These are not errors. The cut JSON is 11
  // characters long, hence column 11 in its message.
  const Case cases[] = {
      {HttpsFake::answer(200, manifest("0.9.0", url)), true, ""},
      {HttpsFake::answer(200, manifest("0.8.0", url)), false, ""},
      {HttpsFake::answer(200, manifest("0.8.0-rc.1", url)), false, ""},
      {HttpsFake::answer(200, manifest("0.7.9", url)), false, ""},
      {HttpsFake::answer(200,
                         R"({"version":"9.0.0","platforms":{"linux-aarch64":{"url":"https://a","signature":"s"}}})"),
       false, ""},
      {HttpsFake::answer(200, manifest("nine", url)), false, "The version nine is not a semantic version."},
      {HttpsFake::answer(200, "{\"version\":"), false,
       "Quillmar could not read the update manifest: EOF while parsing a value at line 1 column 11."},
      {HttpsFake::answer(404, "gone"), false,
       "Quillmar could not read the update manifest: the server answered with an error status (404)."},
  };
  for (const Case& c : cases) {
    {
      // The inner block frees the lock before the check starts. Held any longer, it would block
      // the handler, which needs it to answer, while the check waits for that answer.
      std::lock_guard guard(lock);
      answer = c.answer;
    }
    auto checked = updater.check();
    if (!c.error.empty()) {
      ASSERT_FALSE(checked) << c.answer;
      EXPECT_EQ(checked.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(checked) << checked.error().text();
    // Two layers: the outer result says whether the check worked, the inner optional whether there
    // is something to offer.
    EXPECT_EQ(checked->has_value(), c.offered) << c.answer;
    if (c.offered) {
      EXPECT_EQ((*checked)->version, "0.9.0");
      EXPECT_EQ((*checked)->current_version, "0.8.0");
      EXPECT_EQ((*checked)->url, url);
      EXPECT_EQ((*checked)->signature, "c2ln");
    }
  }
  const auto requests = fake.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/latest.json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.8.0");
}

TEST_F(UpdateDownload, DownloadsWithAndWithoutALengthAndReportsEachPiece) {
  // Both paths serve the same 614400 bytes. One announces the length; the other leaves it out and
  // marks the end by closing the connection.
  const std::string package(614400, 'p');
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    if (e.request().path == "/sized") {
      e.send(HttpsFake::answer(200, package));
      return;
    }
    e.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    // Six pieces of 100000 bytes and a last one of 14400, as substr stops at the end of the
    // package.
    for (std::size_t at = 0; at < package.size(); at += 100000) e.send(std::string_view(package).substr(at, 100000));
  });
  const auto updater = make(settings(fake));
  for (const char* path : {"/sized", "/unsized"}) {
    SCOPED_TRACE(path);
    std::uint64_t received = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    int completes = 0;
    update::DownloadWatch watch;
    // The length is that of the piece just received, not a running sum, so the test adds it up
    // itself. No piece may follow the completion call.
    watch.chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
      EXPECT_EQ(completes, 0);
      received += length;
      totals.push_back(total);
    };
    watch.complete = [&] { ++completes; };
    auto got = updater.download(release(fake.base_address() + path, package), watch, nullptr, staging());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(fakes::read_file(got->path()), package);
    EXPECT_EQ(got->size, package.size());
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(completes, 1);
    ASSERT_FALSE(totals.empty());
    // The total must be the same in each call: the announced size, or no value at all when the
    // server gave none.
    const std::optional<std::uint64_t> expected =
        std::string(path) == "/sized" ? std::optional<std::uint64_t>(package.size()) : std::nullopt;
    for (const auto& total : totals) EXPECT_EQ(total, expected);
  }
  const auto requests = fake.requests();
  // One request per path: a download neither asks for the size beforehand nor fetches twice.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.8.0");
}

TEST_F(UpdateDownload, AStatusOutsideSuccessNamesItsCodeAndReason) {
  HttpsFake fake([](HttpsFake::Exchange& e) { e.send(HttpsFake::answer(404, "missing")); });
  auto got = make(settings(fake)).download(release(fake.base_address() + "/quillmar", "x"), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "Quillmar could not download the update: `Download request failed with status: 404 Not Found`");
}

TEST_F(UpdateDownload, APackageOverTheCapIsRefusedBeforeOrWhileItIsRead) {
  std::atomic<int> served{0};
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    ++served;
    if (e.request().path == "/announced") {
      // One byte more than the default cap of 256 MiB. No body follows and the connection is held
      // open, so the refusal has to come from the header alone.
      e.send("HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\nConnection: close\r\n\r\n");
      e.hold();
      return;
    }
    // No length: the body grows past the cap.
    e.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const std::string piece(64 * 1024, 'b');
    // Offers up to 512 KiB and stops early once a send fails, which happens when the client has
    // hung up.
    for (int i = 0; i < 8 && e.send(piece); ++i) {
    }
    e.hold();
  });
  auto announced = make(settings(fake)).download(release(fake.base_address() + "/announced", "x"), {});
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error().text(), "the update package is larger than 268435456 bytes");

  auto s = settings(fake);
  // A cap of 100 KiB lies inside the second piece of 64 KiB, so the limit is crossed in the middle
  // of the body, with no announced length to warn of it.
  s.max_package = 100 * 1024;
  std::uint64_t handed = 0;
  update::DownloadWatch watch;
  watch.chunk = [&](std::uint64_t length, std::optional<std::uint64_t>) { handed += length; };
  auto grown = make(s).download(release(fake.base_address() + "/grown", "x"), watch);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().text(), "the update package is larger than 102400 bytes");
  // What was reported stays within the cap: the bytes that would cross it are not handed to the
  // watch.
  EXPECT_LE(handed, 100u * 1024);
  // One request for each of the two downloads; a refusal for size is not tried again.
  EXPECT_EQ(served.load(), 2);
}

TEST_F(UpdateDownload, ASlowBodyThatKeepsMovingOutlastsTheTimeOut) {
  const std::string package(40 * 1000, 's');
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n");
    for (std::size_t at = 0; at < package.size(); at += 1000) {
      std::this_thread::sleep_for(milliseconds(250));
      // A failed send means the client is gone, so the remaining pieces and their pauses are
      // skipped.
      if (!e.send(std::string_view(package).substr(at, 1000))) return;
    }
  });
  auto s = settings(fake);
  // Forty pieces 250 ms apart: twice the time-out in all, never a silence of
  // it. The time-out also bounds the connection and its handshake, which a
  // loaded machine under the sanitizers can stretch past a second or two.
  s.timeout = milliseconds(5000);
  auto got = make(s).download(release(fake.base_address() + "/slow", package), {}, nullptr, staging());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->size, package.size());
}

TEST_F(UpdateDownload, AStopDuringTheTransferEndsIt) {
  HttpsFake fake([](HttpsFake::Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
    // Only 1000 of the 1000000 announced bytes are sent before the connection goes quiet, so the
    // transfer cannot finish by itself.
    e.send(std::string(1000, 'a'));
    e.hold();
  });
  std::atomic<bool> stop{false};
  update::DownloadWatch watch;
  // The first piece sets the flag that the download was given by pointer, so the stop falls in the
  // middle of the transfer. The Stopped kind below tells this end from a time-out or a broken
  // connection.
  watch.chunk = [&](std::uint64_t, std::optional<std::uint64_t>) { stop = true; };
  bool completed = false;
  watch.complete = [&] { completed = true; };
  auto got = make(settings(fake)).download(release(fake.base_address() + "/q", "x"), watch, &stop, staging());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, update::UpdateErrorKind::Stopped);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(std::filesystem::is_empty(staging())) << "the part that came in is gone";
}

TEST_F(UpdateDownload, NothingIsHandedOverUnlessTheSignatureNamesThisRelease) {
  const std::string package = "new program";
  HttpsFake fake([&](HttpsFake::Exchange& e) {
    // Only /tampered gets other bytes; the other paths receive exactly what was signed.
    e.send(HttpsFake::answer(200, e.request().path == "/tampered" ? "new programme" : package));
  });
  const auto updater = make(settings(fake));
  const std::string base = fake.base_address();
  struct Case {
    update::Release release;
    std::string error;
  };
  // The first row fails on the package's bytes. In the other three the signature matches the
  // package, and only its trusted comment gives them away: an older version, another platform, or
  // no release named at all.
  const Case cases[] = {
      {release(base + "/tampered", package), "The update's signature does not hold: it does not match the package."},
      // An old release, validly signed, offered as a new version.
      {release(base + "/old", package, "0.9.0", "quillmar 0.7.0 linux-x86_64"),
       "The update's signature is for another release, not 0.9.0 for linux-x86_64."},
      {release(base + "/other", package, "0.9.0", "quillmar 0.9.0 linux-aarch64"),
       "The update's signature is for another release, not 0.9.0 for linux-x86_64."},
      {release(base + "/unnamed", package, "0.9.0", "timestamp:1765000000"),
       "The update's signature is for another release, not 0.9.0 for linux-x86_64."},
  };
  for (const Case& c : cases) {
    auto got = updater.download(c.release, {}, nullptr, staging());
    ASSERT_FALSE(got) << c.release.url;
    EXPECT_EQ(got.error().text(), c.error);
    // The refused package's file went with its staging folder.
    EXPECT_TRUE(std::filesystem::is_empty(staging())) << c.release.url;
  }
  auto cut = release(base + "/cut", package);
  // Half a signature can no longer be read as one, whatever the package holds.
  cut.signature.resize(cut.signature.size() / 2);
  // Counted before the call, so an unchanged number afterwards shows that the signature is read
  // before the server is asked for the package.
  const auto before = fake.requests().size();
  auto refused = updater.download(cut, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, update::UpdateErrorKind::Signature);
  EXPECT_EQ(fake.requests().size(), before) << "a signature that cannot be read costs no download";
}

// The first address is https and passes the check on the release, so the rule has to be applied
// again to the target of the redirect.
TEST_F(UpdateDownload, ARedirectMayOnlyLeadToHttps) {
  HttpsFake fake([](HttpsFake::Exchange& e) {
    e.send(HttpsFake::answer(302, "", {{"Location", "http://127.0.0.1:9/quillmar"}}));
  });
  auto got = make(settings(fake)).download(release(fake.base_address() + "/moved", "x"), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "Quillmar could not download the update: the server sent it to an address that is not https.");
}

}  // namespace
