/*
 * Drives the real download routine against a local fake server and looks at what it returns, what
 * it requests and what it leaves in the staging folder. The Download helper replaces the client's
 * sleep, so retry waits are recorded without passing and a test can cancel at a chosen moment.
 * Most tests then compare three things that must agree: the waits taken, the requests the fake saw
 * and the names in the folder. The last tests leave the server out and check the client's time
 * limits, the cancel signal and the step that thins out progress reports.
 */
#include "core/content/mohdb/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/content/staged_download.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::content::mohdb {
namespace {

using fakes::ContentFake;
using Reply = ContentFake::Reply;
using namespace std::chrono_literals;

// The SHA-256 digest of the three bytes "abc", which most fakes serve as the file.
constexpr std::string_view sha256_of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The SHA-256 digest of an empty input.
constexpr std::string_view sha256_of_nothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A folder that does not exist gives an empty list, because the error code overload does not
// throw. That lets tests of a refused download ask for a folder that may never have been made. The
// names are sorted since the iteration order is unspecified.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One download through the real routine with a sleeper that passes no time.
struct Download {
  // Must stay above folder, which is initialised from it; members are built in the order they are
  // declared.
  fakes::TempFolder temp;
  std::filesystem::path folder = temp / "staging";
  std::vector<retry::Delay> waits;
  std::vector<std::uint64_t> progress;
  retry::CancelSignal cancel;
  // Runs at each wait before it passes; may fire the cancel.
  std::function<void(std::size_t wait)> at_wait;
  std::function<void(std::uint64_t received)> at_progress;

  // Makes a fresh client for each call, but waits, progress and cancel belong to the object, so a
  // second run would add to the first one's records.
  records::Result<StagedArchive, MohdbError> run(const std::string& url, std::string filename, std::uint64_t size) {
    auto client = download_client();
    if (!client) return records::Err{client.error()};
    // Stands in for the real wait between attempts and returns at once. The wait is recorded
    // before at_wait runs, so the first one is number 1. Returning false tells the routine that
    // the wait was cut short by a cancel, which is why the signal is read after the hook that may
    // fire it.
    client->sleep = [this](retry::Delay delay, retry::CancelSignal& signal) {
      waits.push_back(delay);
      if (at_wait) at_wait(waits.size());
      return !signal.fired();
    };
    return download_file(
        *client, catalogue::InstallableFile{std::move(filename), url, size}, folder,
        [this](std::uint64_t received, std::optional<std::uint64_t>) {
          progress.push_back(received);
          if (at_progress) at_progress(received);
        },
        cancel);
  }
};

TEST(MohdbDownload, StagesTheBodyUnderItsNameWithItsDigest) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
  Download download;
  // The staged name comes from the catalogue, not from the address, and keeps its case: "pak.pk3"
  // is requested and "Pak.PK3" is written. The capital extension is accepted.
  auto staged = download.run(fake.base_address() + "/files/pak.pk3", "Pak.PK3", 3);
  ASSERT_TRUE(staged.has_value()) << staged.error().text();
  EXPECT_EQ(staged->path, download.folder / "Pak.PK3");
  EXPECT_EQ(staged->filename, "Pak.PK3");
  EXPECT_EQ(staged->sha256, sha256_of_abc);
  // One name alone also shows that no temporary file is left beside the staged one.
  EXPECT_EQ(folder_names(download.folder), std::vector<std::string>{"Pak.PK3"});
  // The 0 is reported before any data, then 3 once the body has arrived.
  EXPECT_EQ(download.progress, (std::vector<std::uint64_t>{0, 3}));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/files/pak.pk3");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.1 (MOHAA content resolver)");
}

TEST(MohdbDownload, AnEmptyPublishedFileIsStagedWithTheDigestOfNothing) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text(""); });
  Download download;
  // A published size of 0 is a real size that the empty body matches, not a sign that the size is
  // unknown.
  auto staged = download.run(fake.base_address() + "/e", "empty.pk3", 0);
  ASSERT_TRUE(staged.has_value()) << staged.error().text();
  EXPECT_EQ(staged->sha256, sha256_of_nothing);
}

// Each case: the answers in turn (the last repeats), the published size;
// the result, the waits taken and the requests sent.
TEST(MohdbDownload, RetriesWhatMayPassAndStopsAtWhatCannot) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::uint64_t size;
    bool succeeds;
    std::string text;
    std::size_t waits;
  };
  // A 503, a 429 and a short body are tried again, up to three times; 404 and 501 are final. A
  // body that is too long is final as well, while one that is too short may have been cut off on
  // the way. With "503 every time" that makes three waits and four requests, and the last error is
  // the one returned.
  const std::vector<Case> cases = {
      {"503 three times, then the file",
       {Reply::text("x", 503), Reply::text("x", 503), Reply::text("x", 503), Reply::text("abc")},
       3,
       true,
       "",
       3},
      {"503 every time", {Reply::text("x", 503)}, 3, false, "moh-db returned HTTP 503 Service Unavailable", 3},
      {"429 then the file", {Reply::text("x", 429), Reply::text("abc")}, 3, true, "", 1},
      {"404 at once", {Reply::text("x", 404)}, 3, false, "moh-db returned HTTP 404 Not Found", 0},
      {"501 at once", {Reply::text("x", 501)}, 3, false, "moh-db returned HTTP 501 Not Implemented", 0},
      {"one byte short, every time",
       {Reply::text("ab")},
       3,
       false,
       "download size 2 bytes differs from published size 3 bytes",
       3},
      {"one byte short once", {Reply::text("ab"), Reply::text("abc")}, 3, true, "", 1},
      {"one byte long, declared",
       {Reply::text("abcd")},
       3,
       false,
       "download size 4 bytes differs from published size 3 bytes",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Atomic because the fake must answer from another thread: this one is blocked in run().
    std::atomic<std::size_t> served{0};
    ContentFake fake([&](const ContentFake::Request&) {
      const std::size_t n = served++;
      // Past the end of the list the last answer repeats, so a single reply serves every attempt.
      return c.replies[std::min(n, c.replies.size() - 1)];
    });
    Download download;
    auto staged = download.run(fake.base_address() + "/p", "p.pk3", c.size);
    EXPECT_EQ(staged.has_value(), c.succeeds);
    if (!staged) {
      EXPECT_EQ(staged.error().text(), c.text);
    } else {
      EXPECT_EQ(staged->sha256, sha256_of_abc);
    }
    const std::vector<retry::Delay> all{1000ms, 3000ms, 10000ms};
    // Each case must take the first c.waits delays in this order, so one retry waits 1 second and
    // three wait 1, 3 and 10.
    EXPECT_EQ(download.waits, std::vector<retry::Delay>(all.begin(), all.begin() + c.waits));
    EXPECT_EQ(fake.requests().size(), c.waits + 1);
    // A failed download leaves nothing behind, not even the part that a short body had written.
    EXPECT_EQ(folder_names(download.folder),
              c.succeeds ? std::vector<std::string>{"p.pk3"} : std::vector<std::string>{});
  }
}

TEST(MohdbDownload, AShortBodyRestartsTheProgressAtZeroOnEachAttempt) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("ab"); });
  Download download;
  auto staged = download.run(fake.base_address() + "/p", "p.pk3", 3);
  ASSERT_FALSE(staged.has_value());
  // Four attempts report 0 and then 2 each. Without the 0 in between, a display would carry the
  // old count into the next attempt.
  EXPECT_EQ(download.progress, (std::vector<std::uint64_t>{0, 2, 0, 2, 0, 2, 0, 2}));
}

// The body stops at the piece that passes the published size: the fake
// then holds the connection, so a download that read on would wait for it.
TEST(MohdbDownload, ABodyPastThePublishedSizeStopsThereAndIsNotRetried) {
  ContentFake fake([](const ContentFake::Request&) {
    Reply reply;
    // The first chunk stays within the published 5 bytes and the second brings the total to 10.
    reply.chunks = {"abc", "defghij"};
    reply.stall = true;
    return reply;
  });
  Download download;
  auto staged = download.run(fake.base_address() + "/p", "p.pk3", 5);
  ASSERT_FALSE(staged.has_value());
  EXPECT_EQ(staged.error().kind, MohdbError::Kind::SizeMismatch);
  // Only a lower bound is certain: the network may split or join the chunks, so the count at the
  // stop depends on how the pieces arrive.
  EXPECT_GT(staged.error().got, 5u);
  EXPECT_EQ(staged.error().published, 5u);
  EXPECT_TRUE(download.waits.empty());
  EXPECT_TRUE(folder_names(download.folder).empty());
}

TEST(MohdbDownload, RefusesUnsafeNamesWithoutARequest) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
  // A device name reserved on Windows, a name with a folder in it and a wrong extension, each
  // refused before any connection is made.
  for (const char* name : {"CON.pk3", "maps/x.pk3", "x.zip"}) {
    SCOPED_TRACE(name);
    Download download;
    auto staged = download.run(fake.base_address() + "/p", name, 3);
    ASSERT_FALSE(staged.has_value());
    EXPECT_EQ(staged.error().kind, MohdbError::Kind::Archive);
    EXPECT_EQ(staged.error().text(), "unsafe package filename \"" + std::string(name) + "\"");
    EXPECT_TRUE(download.waits.empty());
  }
  EXPECT_TRUE(fake.requests().empty());
}

// The address comes from the catalogue's answer as it was published. Each
// case: the published address (BASE stands for the fake's own), and either
// the target the fake must see or the error's text; a refused address sends
// no request, waits for no retry and leaves nothing behind.
TEST(MohdbDownload, APublishedAddressIsReadAsABrowserReadsItOrRefused) {
  struct Case {
    std::string published;
    std::string target;
    std::string text;
  };
  fakes::TempFolder elsewhere;
  const auto secret = elsewhere.write("secret.pk3", "abc");
  // Outer white space is trimmed, and tabs and line breaks inside are removed, so "fi\tles"
  // becomes "files". Other unusual characters are percent-encoded, the e with an accent as its two
  // UTF-8 bytes. Dot segments are resolved, and the fragment is not sent. In the error text the
  // address appears as published, with a line break shown as \n.
  const std::vector<Case> cases = {
      {"BASE/files/my map.pk3", "/files/my%20map.pk3", ""},
      {"BASE/files/a\"b<c>`{d}.pk3?x=1 2", "/files/a%22b%3Cc%3E%60%7Bd%7D.pk3?x=1%202", ""},
      {"  BASE/files/p.pk3\n ", "/files/p.pk3", ""},
      {"BASE/fi\tles/p.pk3\r\n", "/files/p.pk3", ""},
      {"BASE/files/p.pk3#part", "/files/p.pk3", ""},
      {"BASE/files/caf\xc3\xa9.pk3", "/files/caf%C3%A9.pk3", ""},
      {"BASE/files/../p.pk3", "/p.pk3", ""},
      {"HTTP://127.0.0.1:PORT/p.pk3", "/p.pk3", ""},
      {"ftp://127.0.0.1/p.pk3", "",
       "moh-db published an unusable download address \"ftp://127.0.0.1/p.pk3\": "
       "the address is not an http or https address"},
      {"file://" + secret.string(), "",
       "moh-db published an unusable download address \"file://" + secret.string() +
           "\": the address is not an http or https address"},
      {"/files/p.pk3", "", "moh-db published an unusable download address \"/files/p.pk3\": the address has no scheme"},
      {"", "", "moh-db published an unusable download address \"\": the address has no scheme"},
      {"https://", "", "moh-db published an unusable download address \"https://\": the address has no host"},
      {"http://127.0.0.1:99999/p.pk3", "",
       "moh-db published an unusable download address \"http://127.0.0.1:99999/p.pk3\": "
       "the address has an invalid port"},
      {"http://a b/p.pk3\n", "",
       "moh-db published an unusable download address \"http://a b/p.pk3\\n\": the address has an invalid host"},
  };
  for (const auto& c : cases) {
    ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
    std::string published = c.published;
    // The port is whatever follows the last colon of the fake's address, and it is known only once
    // the fake is running.
    const std::string port = fake.base_address().substr(fake.base_address().rfind(':') + 1);
    // Both placeholders are four characters long, hence the 4 in each replace.
    if (auto at = published.find("BASE"); at != std::string::npos) published.replace(at, 4, fake.base_address());
    if (auto at = published.find("PORT"); at != std::string::npos) published.replace(at, 4, port);
    SCOPED_TRACE(published);
    Download download;
    auto staged = download.run(published, "p.pk3", 3);
    EXPECT_TRUE(download.waits.empty());
    const auto requests = fake.requests();
    // An empty target marks a case that must be refused.
    if (!c.target.empty()) {
      ASSERT_TRUE(staged.has_value()) << staged.error().text();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].target, c.target);
      EXPECT_EQ(folder_names(download.folder), std::vector<std::string>{"p.pk3"});
    } else {
      ASSERT_FALSE(staged.has_value());
      EXPECT_EQ(staged.error().kind, MohdbError::Kind::DownloadAddress);
      EXPECT_EQ(staged.error().text(), c.text);
      EXPECT_FALSE(is_retryable(staged.error()));
      EXPECT_TRUE(requests.empty());
      // Not even the starting 0 is reported, so the address is judged before the first attempt
      // begins.
      EXPECT_TRUE(download.progress.empty());
      EXPECT_TRUE(folder_names(download.folder).empty());
    }
  }
}

TEST(MohdbDownload, AnExistingStagedNameFailsWithoutRetryAndLeavesNoTemporaryFile) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
  Download download;
  std::filesystem::create_directories(download.folder);
  // Puts a file where the download wants to stage its own; the routine must not replace it.
  download.temp.write("staging/p.pk3", "old");
  auto staged = download.run(fake.base_address() + "/p", "p.pk3", 3);
  ASSERT_FALSE(staged.has_value());
  EXPECT_EQ(staged.error().kind, MohdbError::Kind::StageWrite);
  EXPECT_EQ(staged.error().path, download.folder / "p.pk3");
  // The cause is kept as an error code, so a caller can tell a name already taken from a full
  // disk, for example.
  EXPECT_EQ(staged.error().io, std::errc::file_exists);
  EXPECT_TRUE(download.waits.empty());
  // The one name left is the file from before; the new body's temporary file is gone.
  EXPECT_EQ(folder_names(download.folder), std::vector<std::string>{"p.pk3"});
}

TEST(MohdbDownload, ACancelBeforeTheRequestSendsNone) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
  Download download;
  // Fired before the run, so the routine has to look at the signal before it sends anything.
  download.cancel.fire();
  auto staged = download.run(fake.base_address() + "/p", "p.pk3", 3);
  ASSERT_FALSE(staged.has_value());
  EXPECT_TRUE(is_cancelled(staged.error()));
  EXPECT_TRUE(fake.requests().empty());
}

TEST(MohdbDownload, ACancelInARetryWaitEndsItThere) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("x", 503); });
  Download download;
  download.at_wait = [&](std::size_t wait) {
    // The first wait passes and leads to a second request. The second wait returns false, so no
    // third request follows: two requests for two waits.
    if (wait == 2) download.cancel.fire();
  };
  auto staged = download.run(fake.base_address() + "/p", "p.pk3", 3);
  ASSERT_FALSE(staged.has_value());
  EXPECT_TRUE(is_cancelled(staged.error()));
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_TRUE(folder_names(download.folder).empty());
}

TEST(MohdbDownload, ACancelMidBodyLeavesNoTemporaryFile) {
  ContentFake fake([](const ContentFake::Request&) {
    Reply reply;
    reply.chunks = {"ab"};
    // The third byte never comes, so only the cancel can end this download.
    reply.stall = true;
    return reply;
  });
  Download download;
  bool file_seen = false;
  download.at_progress = [&](std::uint64_t received) {
    // At 0 no data has arrived yet, so the look into the folder waits for the first piece.
    if (received == 0) return;
    // Proves that there was a temporary file to remove; without this the empty folder at the end
    // would prove little.
    file_seen = folder_names(download.folder).size() == 1;
    download.cancel.fire();
  };
  auto staged = download.run(fake.base_address() + "/p", "p.pk3", 3);
  ASSERT_FALSE(staged.has_value());
  EXPECT_TRUE(is_cancelled(staged.error()));
  EXPECT_TRUE(file_seen);
  // A cancel is not treated as a failure worth retrying.
  EXPECT_TRUE(download.waits.empty());
  EXPECT_TRUE(folder_names(download.folder).empty());
}

TEST(MohdbDownload, AnAttemptMayTakeHalfAnHourButNotHalfAMinuteOfSilence) {
  auto client = download_client();
  ASSERT_TRUE(client.has_value());
  const auto& settings = client->http.settings();
  EXPECT_EQ(settings.connect_timeout, 15s);
  // Limits the time without any data, so a slow but steady download may go on up to the total
  // limit.
  EXPECT_EQ(settings.silence_timeout, 30s);
  EXPECT_EQ(settings.total_timeout, 30min);
  EXPECT_EQ(settings.user_agent, "Quillmar/0.1 (MOHAA content resolver)");
}

TEST(CancelSignal, CutsAWaitShortFromAnotherThreadAndStaysFired) {
  retry::CancelSignal signal;
  std::thread firer([&] { signal.fire(); });
  // The result is false whether the signal fires before or during the wait. The hour makes a lost
  // wake-up show as a hang, not as a slow pass.
  EXPECT_FALSE(signal.sleep_for(std::chrono::hours(1)));
  firer.join();
  // The signal is not used up by the wait it ended, so later waits end at once as well.
  EXPECT_FALSE(signal.sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(signal.fired());
  retry::CancelSignal quiet;
  // A wait that runs its full length returns true, the same meaning the sleeper in Download has.
  EXPECT_TRUE(quiet.sleep_for(1ms));
}

TEST(ProgressStep, ReportsTheStartAndEveryQuarterMebibyte) {
  struct Case {
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> reported;
  };
  // A quarter of a mebibyte is 262144 bytes: 262143 is not yet due, 262144 is, and 524287 must
  // wait for 524288. Counts need not hit the mark, so 300000 is reported as it stands. A return to
  // 0 is reported again, since a retry starts over, and the 1000 after it is too small a step.
  const std::vector<Case> cases = {
      {{0, 100000, 200000, 300000, 400000, 500000, 600000}, {0, 300000, 600000}},
      {{0, 100000, 200000, 300000, 400000, 500000}, {0, 300000}},
      {{0, 262144}, {0, 262144}},
      {{0, 262143, 262144, 524287, 524288}, {0, 262144, 524288}},
      {{0, 1000, 0, 1000}, {0, 0}},
  };
  for (const auto& c : cases) {
    // A new step for each case, because it remembers earlier counts between calls to due().
    ProgressStep step;
    std::vector<std::uint64_t> reported;
    for (const auto count : c.counts)
      if (step.due(count)) reported.push_back(count);
    EXPECT_EQ(reported, c.reported);
  }
}

}  // namespace
}  // namespace core::content::mohdb
