#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/package/download.hpp"
#include "core/platform/package/package.hpp"
#include "host/staged_download.hpp"
#include "host/temporary.hpp"
#include "tests/fakes/code_host_fake.hpp"
#include "tests/fakes/small_disk.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::platform::openmohaa {
namespace {

using fakes::CodeHostFake;
using Kind = OpenMohaaError::Kind;
namespace pkg = core::platform::package;
namespace fs = std::filesystem;

const std::string digest = "sha256:" + std::string(64, 'a');
constexpr const char* page_address = "https://github.com/openmoh/openmohaa";

// Runs a coroutine to its end on a context of its own, transfers on a pool.
class Runner {
 public:
  template <class T>
  T run(asio::awaitable<T> work) {
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(work), asio::use_future);
    context.run();
    return future.get();
  }
  asio::any_io_executor blocking() { return pool_.get_executor(); }

 private:
  asio::thread_pool pool_{2};
};

struct Host {
  CodeHostFake fake;
  fakes::TempFolder temp;
  std::string ca = temp.write("ca.pem", fake.ca_pem()).string();
  Runner runner;

  ReleaseClientSettings settings() const { return {fake.base_address(), page_address, ca}; }
  records::Result<SelectedRelease, OpenMohaaError> lookup(ReleaseChannel channel) {
    auto client = http_client(settings());
    EXPECT_TRUE(client);
    return runner.run(lookup_release(runner.blocking(), std::move(*client), channel, ReleaseTarget::LinuxAmd64));
  }
};

std::string release(std::string_view tag) {
  return CodeHostFake::release_json(tag,
                                    {{"openmohaa-" + std::string(tag) + "-linux-amd64.zip", "https://h/a", 5, digest}});
}

std::string page_of(int count, int first) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + release("1.0." + std::to_string(first + i));
  return out + "]";
}

TEST(ReleaseLookup, StableAsksForTheLatestReleaseOnly) {
  Host host;
  host.fake.set_latest(200, release("v0.82.1"));
  const auto selected = host.lookup(ReleaseChannel::Stable);
  ASSERT_TRUE(selected) << selected.error().message() << " " << selected.error().cause;
  EXPECT_EQ(selected->tag_name, "v0.82.1");
  const auto requests = host.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/repos/openmoh/openmohaa/releases/latest");
  EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.1 (+https://github.com/openmoh/openmohaa)");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_FALSE(requests[0].header("Accept-Encoding"));

  host.fake.set_latest(403, "{}");
  EXPECT_EQ(host.lookup(ReleaseChannel::Stable).error().message(), "GitHub returned HTTP 403");
  EXPECT_EQ(host.fake.requests().size(), 2u);  // never a second attempt
  host.fake.set_latest(200, release("v0.82.1") + " x");
  EXPECT_EQ(host.lookup(ReleaseChannel::Stable).error().message(), "malformed GitHub release response");
  host.fake.set_latest(200, "");
  EXPECT_EQ(host.lookup(ReleaseChannel::Stable).error().kind, Kind::MalformedResponse);
}

TEST(ReleaseLookup, PreviewPagesUntilAShortPage) {
  Host host;
  host.fake.set_pages({page_of(30, 0)});
  const auto selected = host.lookup(ReleaseChannel::Preview);
  ASSERT_TRUE(selected) << selected.error().message();
  EXPECT_EQ(selected->tag_name, "1.0.29");
  const auto requests = host.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/repos/openmoh/openmohaa/releases?per_page=30&page=1");
  EXPECT_EQ(requests[1].path, "/repos/openmoh/openmohaa/releases?per_page=30&page=2");

  host.fake.set_pages({});
  EXPECT_EQ(host.lookup(ReleaseChannel::Preview).error().message(),
            "no published release carries a semver tag for the Preview channel");
  host.fake.set_pages({page_of(30, 0), "[1]"});
  EXPECT_EQ(host.lookup(ReleaseChannel::Preview).error().kind, Kind::MalformedResponse);
}

// An interface that always answers full pages ends at the 20th.
TEST(ReleaseLookup, PagingIsBounded) {
  Host host;
  host.fake.set_pages(std::vector<std::string>(25, page_of(30, 0)));
  const auto before = host.fake.requests().size();
  const auto endless = host.lookup(ReleaseChannel::Preview);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "malformed GitHub release response");
  EXPECT_EQ(host.fake.requests().size() - before, max_release_pages);

  // An answer over 16 MiB is no release answer.
  host.fake.set_latest(200, "[" + std::string(max_api_body_bytes, ' ') + "]");
  EXPECT_EQ(host.lookup(ReleaseChannel::Stable).error().kind, Kind::MalformedResponse);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// What one download gave: its reports, and its file's contents and digest
// (read while the package was held) or its error; whether its staging
// folder was gone once the package was dropped.
struct Download {
  std::vector<records::DownloadProgress> events;
  std::optional<pkg::PackageDownloadError> error;
  std::string body;
  std::string sha256;
  bool ok() const { return !error; }
  bool left_nothing = false;
};

Download download(Host& host, const std::string& url, std::uint64_t expected, std::uint64_t max,
                  std::atomic<bool>& cancel,
                  const std::function<void(const records::DownloadProgress&, const fs::path&)>& watch = {}) {
  Download out;
  auto client = download_client(host.settings());
  EXPECT_TRUE(client);
  const fakes::TempFolder staging;
  {
    auto result = host.runner.run(pkg::download_package(
        host.runner.blocking(), *client, url, expected, max,
        [&](const records::DownloadProgress& p) {
          out.events.push_back(p);
          if (watch) watch(p, staging.path());
        },
        cancel, staging.path()));
    if (result) {
      out.body = fakes::read_file(result->path());
      out.sha256 = result->sha256;
      EXPECT_EQ(result->size, out.body.size());
    } else {
      out.error = result.error();
    }
  }
  out.left_nothing = fs::is_empty(staging.path());
  return out;
}

TEST(PackageDownload, CadenceLimitsAndStatuses) {
  Host host;
  std::atomic<bool> cancel{false};
  const std::string body(700 * 1024, 'z');
  host.fake.set_asset("whole.zip", {body});
  // While it streams in, it goes to the one locked file of the one staging
  // folder (its writes follow the count on a thread of their own).
  std::size_t looked = 0;
  auto whole = download(host, host.fake.asset_url("whole.zip"), 1000, body.size(), cancel,
                        [&](const records::DownloadProgress& p, const fs::path& root) {
                          if (p.received == 0) return;
                          const auto folders = names_in(root);
                          ASSERT_EQ(folders.size(), 1u);
                          EXPECT_TRUE(host::is_staging_folder_name(folders[0])) << folders[0];
                          const auto files = names_in(root / folders[0]);
                          ASSERT_EQ(files.size(), 1u);
                          EXPECT_TRUE(host::is_temporary_file_name(files[0])) << files[0];
                          EXPECT_LE(fs::file_size(root / folders[0] / files[0]), p.received);
                          EXPECT_EQ(host::sweep_staging_folders(root), 0u);  // locked: not a sweep's
                          ++looked;
                        });
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.body, body);
  EXPECT_EQ(whole.sha256, pkg::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
  EXPECT_TRUE(whole.left_nothing);
  EXPECT_EQ(looked, 3u);
  ASSERT_GE(whole.events.size(), 3u);
  EXPECT_EQ(whole.events[0].received, 0u);
  EXPECT_EQ(whole.events[0].total, 1000u);  // before the answer: the expected size
  EXPECT_EQ(whole.events[1].received, 0u);
  for (std::size_t i = 1; i < whole.events.size(); ++i) EXPECT_EQ(whole.events[i].total, body.size());
  EXPECT_EQ(whole.events.back().received, body.size());
  // Reports per 256 KiB received, not per 16 KiB record: 2 + 3.
  EXPECT_EQ(whole.events.size(), 5u);

  // Redirected; then a declared length one over the cap, refused before the body.
  auto moved = download(host, host.fake.base_address() + "/moved/whole.zip", 1, body.size(), cancel);
  ASSERT_TRUE(moved.ok());
  host.fake.set_asset("over.zip", {"", CodeHostFake::Asset::Shape::DeclaredOnly, 1001});
  auto over = download(host, host.fake.asset_url("over.zip"), 5, 1000, cancel);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error->kind, pkg::PackageDownloadError::Kind::TooLarge);
  EXPECT_EQ(over.error->bytes, 1001u);
  EXPECT_EQ(over.events.size(), 1u);
  EXPECT_TRUE(over.left_nothing);

  // No declared length: the growth past the cap stops it.
  host.fake.set_asset("grows.zip", {std::string(300 * 1024, 'g'), CodeHostFake::Asset::Shape::Chunked});
  auto grows = download(host, host.fake.asset_url("grows.zip"), 100, 200 * 1024, cancel);
  ASSERT_FALSE(grows.ok());
  EXPECT_EQ(grows.error->kind, pkg::PackageDownloadError::Kind::TooLarge);
  EXPECT_GT(grows.error->bytes, 200u * 1024);
  EXPECT_TRUE(grows.left_nothing);
  for (std::size_t i = 0; i < grows.events.size(); ++i) EXPECT_EQ(grows.events[i].total, 100u);

  host.fake.set_asset("exact.zip", {std::string(1000, 'e')});
  EXPECT_TRUE(download(host, host.fake.asset_url("exact.zip"), 1000, 1000, cancel).ok());
  host.fake.set_asset("empty.zip", {""});
  auto empty = download(host, host.fake.asset_url("empty.zip"), 10, 1000, cancel);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.body.empty());
  auto missing = download(host, host.fake.asset_url("missing.zip"), 10, 1000, cancel);
  EXPECT_EQ(missing.error->kind, pkg::PackageDownloadError::Kind::Status);
  EXPECT_EQ(missing.error->status, 404);
  EXPECT_TRUE(missing.left_nothing);

  // Only http and https, before any transfer.
  const auto asked = host.fake.requests().size();
  for (const char* local : {"file:///etc/passwd", "ftp://127.0.0.1/x", "smb://127.0.0.1/x"}) {
    auto refused = download(host, local, 10, 1000, cancel);
    ASSERT_FALSE(refused.ok()) << local;
    EXPECT_EQ(refused.error->kind, pkg::PackageDownloadError::Kind::Request) << local;
  }
  EXPECT_EQ(host.fake.requests().size(), asked);
}

// A download onto a full disk says so, names the folder the player knows
// (the temporary folder, not our staging file in it) and leaves nothing.
// The disk is a 64 KiB file system of a child's own; skipped where the
// machine makes no namespaces.
TEST(PackageDownload, AFullDiskIsNamedWithTheFolderThePlayerKnows) {
#if defined(__SANITIZE_ADDRESS__)
  // The child is a fork of a process whose fake host runs on other threads;
  // the sanitizer's allocator can be locked by one of them at the fork, and
  // the child would then wait for ever.
  GTEST_SKIP() << "a sanitizer build";
#endif
  Host host;
  host.fake.set_asset("big.zip", {std::string(700 * 1024, 'b')});
  const fs::path mount = host.temp.folder("tmp");
  const auto said = fakes::on_small_disk(mount, [&] {
    const auto download_said = [&] {
      std::atomic<bool> cancel{false};
      auto client = download_client(host.settings());
      if (!client) return std::string("no client");
      Runner runner;
      auto result = runner.run(pkg::download_package(runner.blocking(), *client, host.fake.asset_url("big.zip"),
                                                     700 * 1024, 1024 * 1024, {}, cancel, mount));
      if (result) return std::string("downloaded");
      if (result.error().kind != pkg::PackageDownloadError::Kind::Staging) return std::string("not a staging failure");
      return OpenMohaaError::at_path(Kind::Filesystem, result.error().path, result.error().io).message();
    };
    std::string text = download_said();
    // What the failed download left on the small disk.
    for (const auto& entry : fs::recursive_directory_iterator(mount)) text += "\nleft " + entry.path().string();
    return text;
  });
  if (!said && said.error() == fakes::SmallDiskError::NoNamespaces) GTEST_SKIP() << fakes::message(said.error());
  ASSERT_TRUE(said) << fakes::message(said.error());
  EXPECT_EQ(*said, "filesystem operation failed at " + mount.string() + ": No space left on device");
}

TEST(PackageDownload, CancelAtTheFixedPoints) {
  Host host;
  std::atomic<bool> cancel{true};
  auto before = download(host, host.fake.asset_url("x.zip"), 77, 1000, cancel);
  EXPECT_EQ(before.error->kind, pkg::PackageDownloadError::Kind::Cancelled);
  ASSERT_EQ(before.events.size(), 1u);
  EXPECT_EQ(before.events[0].total, 77u);
  EXPECT_TRUE(host.fake.requests().empty());

  // A trickle: the first piece arrives, the flag is set while it is
  // reported, and the download stops without waiting for the rest.
  cancel = false;
  CodeHostFake::Asset slow{std::string(100, 't'), CodeHostFake::Asset::Shape::Trickle, 1000};
  slow.midway = [&] { cancel = true; };
  slow.tail = std::string(100, 'u');
  host.fake.set_asset("slow.zip", std::move(slow));
  const auto during = download(host, host.fake.asset_url("slow.zip"), 1000, 1000, cancel);
  ASSERT_FALSE(during.ok());
  EXPECT_EQ(during.error->kind, pkg::PackageDownloadError::Kind::Cancelled);
  EXPECT_LT(during.events.back().received, 1000u);
  EXPECT_TRUE(during.left_nothing);
}

// A peer that sends the head and then nothing: a Stop pressed while the
// transfer waits ends it at once, not at the 120 s silence limit.
TEST(PackageDownload, CancelWhileThePeerIsSilent) {
  Host host;
  host.fake.set_asset("stalled.zip", {"", CodeHostFake::Asset::Shape::Trickle, 1000});
  auto client = download_client(host.settings());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->settings().silence_timeout, std::chrono::milliseconds(120000));

  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t reports = 0;
  // The player's Stop, from another thread, once the head was read.
  std::thread stop([&] {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports >= 2; });
    cancel = true;
  });
  const fakes::TempFolder staging;
  const auto started = std::chrono::steady_clock::now();
  auto result = host.runner.run(pkg::download_package(
      host.runner.blocking(), *client, host.fake.asset_url("stalled.zip"), 1000, 1000,
      [&](const records::DownloadProgress&) {
        std::lock_guard lock(mutex);
        ++reports;
        changed.notify_all();
      },
      cancel, staging.path()));
  const auto took = std::chrono::steady_clock::now() - started;
  stop.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, pkg::PackageDownloadError::Kind::Cancelled);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

}  // namespace
}  // namespace core::platform::openmohaa
