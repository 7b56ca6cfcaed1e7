/*
 * Runs download_package against a fake HTTP server and checks what ends up in the staging folder,
 * what progress is reported and which failures are repeated. Download::run hands over an entry
 * with the expected digest, a progress callback and a wait callback, and both callbacks write into
 * the fixture. The progress callback also lists the staging folder while the transfer is under
 * way, so a test can see the temporary file that is gone by the end.
 */
#include "core/content/trovanex/download.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::content::trovanex {
namespace {

using fakes::ContentFake;
using Reply = ContentFake::Reply;
using namespace std::chrono_literals;

// MD5 of "abc".
constexpr Md5 md5_of_abc{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};

// A folder that does not exist gives an empty list, because the error code overload yields an end
// iterator instead of throwing. The names are sorted since directory order is unspecified.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct Step {
  std::uint64_t received;
  std::optional<std::uint64_t> declared;
  friend bool operator==(const Step&, const Step&) = default;
};

// Use a fresh one for each download, as waits, steps and seen only grow. temp must stay declared
// before staging, whose initialiser uses it.
struct Download {
  fakes::TempFolder temp;
  std::filesystem::path staging = temp / "staging";
  std::vector<retry::Delay> waits;
  std::vector<Step> steps;
  // The staging folder's names whenever bytes had arrived.
  std::vector<std::vector<std::string>> seen;

  // The digest defaults to that of "abc", the body the successful replies send, so a test needs to
  // name one only to expect something else.
  records::Result<install::StagedArchive, TrovanexError> run(const std::string& url, Md5 md5 = md5_of_abc) {
    auto client = download_client();
    if (!client) return records::Err{client.error()};
    return download_package(
        *client, TrovanexEntry{"Alias", md5, url}, staging,
        [this](std::uint64_t received, std::optional<std::uint64_t> declared) {
          steps.push_back({received, declared});
          // The report of 0 bytes is left out, so seen holds only listings taken after part of the
          // body had come.
          if (received > 0) seen.push_back(folder_names(staging));
        },
        [this](retry::Delay delay, retry::CancelSignal&) {
          // Returning true lets the download carry on at once, so the waits are recorded but not
          // spent.
          waits.push_back(delay);
          return true;
        });
  }
};

TEST(TrovanexDownload, StagesAProvedPackageUnderItsName) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
  Download download;
  auto staged = download.run(fake.base_address() + "/files/Dock%20Side.pk3");
  ASSERT_TRUE(staged) << staged.error().text();
  // The escape in the address is kept as it is, not decoded to a space.
  EXPECT_EQ(staged->file_name, "Dock%20Side.pk3");
  EXPECT_EQ(staged->path, download.staging / "Dock%20Side.pk3");
  EXPECT_EQ(folder_names(download.staging), std::vector<std::string>{"Dock%20Side.pk3"});
  // One report comes before the body with 0 of 3 bytes and one after it with 3 of 3.
  EXPECT_EQ(download.steps, (std::vector<Step>{{0, 3}, {3, 3}}));
  EXPECT_EQ(fake.requests().at(0).header("User-Agent"), "Quillmar/0.1 (MOHAA content resolver)");
  // The body went to a temporary file as it came, not into memory.
  ASSERT_EQ(download.seen.size(), 1u);
  ASSERT_EQ(download.seen[0].size(), 1u);
  EXPECT_TRUE(host::is_temporary_file_name(download.seen[0][0])) << download.seen[0][0];
}

// A package address with a space goes out percent-encoded (the name it is
// staged under is the encoded one); sent raw it never reached the server.
TEST(TrovanexDownload, AnAddressWithASpaceIsSentEncoded) {
  ContentFake fake([](const ContentFake::Request& r) {
    if (r.target == "/files/my%20map.pk3") return Reply::text("abc");
    return Reply::text("no", 404);
  });
  Download download;
  // The fragment after # is for the client alone: it is neither sent to the server nor made part
  // of the file name.
  auto staged = download.run(fake.base_address() + "/files/my map.pk3#latest");
  ASSERT_TRUE(staged) << staged.error().text();
  EXPECT_EQ(staged->file_name, "my%20map.pk3");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].target, "/files/my%20map.pk3");
}

TEST(TrovanexDownload, AnAttemptMayTakeHalfAnHourButNotHalfAMinuteOfSilence) {
  // The limits are read from the settings, because reaching them for real would take up to half an
  // hour.
  auto client = download_client();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->settings().connect_timeout, 15s);
  EXPECT_EQ(client->settings().silence_timeout, 30s);
  EXPECT_EQ(client->settings().total_timeout, 30min);
}

TEST(TrovanexDownload, AChunkedAnswerHasNoTotal) {
  ContentFake fake([](const ContentFake::Request&) {
    Reply reply;
    reply.chunks = {"a", "bc"};
    return reply;
  });
  Download download;
  auto staged = download.run(fake.base_address() + "/p.pk3");
  ASSERT_TRUE(staged) << staged.error().text();
  ASSERT_FALSE(download.steps.empty());
  // Only the first and last counts are checked below, since how the three bytes are split between
  // reports is left open.
  for (const auto& step : download.steps) EXPECT_EQ(step.declared, std::nullopt);
  EXPECT_EQ(download.steps.front().received, 0u);
  EXPECT_EQ(download.steps.back().received, 3u);
}

// Each case: the answers in turn (the last repeats); the error text (empty:
// staged), the waits taken, whether any progress was reported.
TEST(TrovanexDownload, RepeatsWhatMayPassAndNothingElse) {
  // 3000000000 is above 2 GiB (2147483648), and the stalled body never comes. The refusal must
  // therefore rest on the declared length alone, before any progress is reported.
  Reply too_large;
  too_large.headers = {{"Content-Length", "3000000000"}};
  too_large.stall = true;
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string text;
    std::size_t waits;
    std::size_t steps;
  };
  // Steps are 0 for the HTTP errors because their bodies are not reported as progress. The wrong
  // digest has 2 steps, since it is known only once the whole body has come, and it is not tried
  // again.
  const std::vector<Case> cases = {
      {"503 three times, then the package",
       {Reply::text("x", 503), Reply::text("x", 503), Reply::text("x", 503), Reply::text("abc")},
       "",
       3,
       2},
      {"503 every time", {Reply::text("x", 503)}, "Trovanex download returned HTTP 503", 3, 0},
      {"404", {Reply::text("x", 404)}, "Trovanex download returned HTTP 404", 0, 0},
      {"another digest",
       {Reply::text("abd")},
       "Trovanex MD5 mismatch: expected 900150983cd24fb0d6963f7d28e17f72, received "
       "4911e516e5aa21d327512e0c8b197616",
       0,
       2},
      {"over 2 GiB declared", {too_large}, "Trovanex HTTP request failed", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Atomic because the fake answers while this thread is still inside run.
    std::atomic<std::size_t> served{0};
    ContentFake fake([&](const ContentFake::Request&) {
      const std::size_t n = served++;
      // Past the end the last reply is used again: with one reply, requests 0 to 3 all get index
      // 0.
      return c.replies[std::min(n, c.replies.size() - 1)];
    });
    Download download;
    auto staged = download.run(fake.base_address() + "/p.pk3");
    EXPECT_EQ(staged ? std::string() : staged.error().text(), c.text);
    const std::vector<retry::Delay> all{1000ms, 3000ms, 10000ms};
    // The expected waits are the first c.waits entries of the full row, so that number must not
    // exceed 3.
    EXPECT_EQ(download.waits, std::vector<retry::Delay>(all.begin(), all.begin() + c.waits));
    EXPECT_EQ(download.steps.size(), c.steps);
    // After a failure the folder must be empty or absent, so no temporary file may stay behind.
    EXPECT_EQ(folder_names(download.staging),
              c.text.empty() ? std::vector<std::string>{"p.pk3"} : std::vector<std::string>{});
  }
}

TEST(TrovanexDownload, AnExistingStagedNameIsNotReplaced) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("abc"); });
  Download download;
  // The name is taken before the download starts, so the body arrives and passes its digest but
  // cannot be put in place. The single name left afterwards shows that the temporary file was
  // removed.
  download.temp.write("staging/p.pk3", "old");
  auto staged = download.run(fake.base_address() + "/p.pk3");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().kind, TrovanexError::Kind::StageWrite);
  EXPECT_EQ(staged.error().path, download.staging / "p.pk3");
  EXPECT_EQ(folder_names(download.staging), std::vector<std::string>{"p.pk3"});
}

}  // namespace
}  // namespace core::content::trovanex
