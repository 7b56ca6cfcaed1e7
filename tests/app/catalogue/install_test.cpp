/*
 * Runs catalogue installs in temporary folders and compares the answer, the steps sent, the
 * telemetry events, the placed package and the install record. Installs owns the folders, the
 * thread pools and the captured output; services() hands the install callbacks that write into
 * that state, and start() runs the coroutine on the worker pool. A test must fill the state
 * through cache_entries first, because an id that is not cached is refused. The download is a
 * replaceable script, so a test can store bytes, return an error, block until a cancel, or call
 * download_entry against a fake server.
 */
#include "app/catalogue/install.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "app/installed/record.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace app::catalogue {
namespace {

namespace cat = core::content::catalogue;
namespace fs = std::filesystem;
using core::content::mohdb::MohdbError;
using records::CatalogueKind;

// The zip holds one entry, so package("obj/x") contains maps/obj/x.bsp and satisfies the map key
// that entry() sets. package("obj/y") is an equally valid archive but fails a map install as
// wrong_map.
std::string package(const std::string& map) {
  const auto bytes = fakes::zip_bytes({{"maps/" + map + ".bsp", session_tests::bsp(3)}});
  return std::string(bytes.begin(), bytes.end());
}

// A map gets the key and candidate "obj/x" whatever its id, so its archive must hold that map. A
// mod gets neither and can be installed from any package. The size given here is the total that
// the downloading step reports.
cat::CatalogueEntry entry(std::uint64_t id, CatalogueKind kind, std::string filename, std::uint64_t size) {
  cat::CatalogueEntry e;
  e.id = id;
  e.kind = kind;
  e.title = "Entry " + std::to_string(id);
  e.page_url = "https://site.test/maps/" + std::to_string(id);
  e.file = cat::InstallableFile{filename, "https://files.test/" + filename, size};
  if (kind == CatalogueKind::Map) {
    records::CatalogueCandidate candidate;
    candidate.id = id;
    candidate.map_name = "obj/x";
    e.map_key = records::MapKey{"obj/x"};
    e.candidate = candidate;
  }
  return e;
}

// One install at a time through a scripted download.
struct Installs {
  // Members are initialised in declaration order, so temp has to come before the two folders
  // created inside it.
  fakes::TempFolder temp;
  fs::path target = temp.folder("game/main");
  fs::path staging_root = temp.folder("tmp");
  CatalogueState state;
  // The install coroutine runs on workers, while its blocking steps go to the second pool through
  // InstallServices::blocking.
  asio::thread_pool workers{2}, blocking{4};
  // Guards steps, events and downloads, which the callbacks change from pool threads. A test
  // script may also take it for its own flag, together with changed.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> steps;
  std::vector<std::string> events;
  // Counts calls to the download callback; 0 shows that an install was refused before it got that
  // far.
  int downloads = 0;
  // What the download does: the bytes it stores, or its own ending.
  std::function<DownloadOutcome(const cat::InstallableFile&, const fs::path&, const std::function<void(std::uint64_t)>&,
                                CancelSignal&)>
      script;
  std::string bytes = package("obj/x");

  Installs() {
    // The default script reads bytes when it runs, not when it is built, so a test can swap the
    // package after construction.
    script = [this](const cat::InstallableFile& file, const fs::path& folder,
                    const std::function<void(std::uint64_t)>& progress, CancelSignal&) -> DownloadOutcome {
      progress(0);
      progress(bytes.size());
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file before file_sha256 reads it back.
      std::ofstream(folder / file.filename, std::ios::binary) << bytes;
      return StagedDownload{folder / file.filename, file.filename,
                            installed::file_sha256(folder / file.filename).value()};
    };
  }
  // The blocking pool first: a finished blocking step may still hold on to
  // the workers.
  ~Installs() {
    blocking.join();
    workers.join();
  }

  InstallServices services() {
    InstallServices s;
    s.blocking = blocking.get_executor();
    // The session path picks the outcome: "/gone" is an error, "/bytes" gives a folder named with
    // the byte 0xff, which is not valid UTF-8 and cannot go into the JSON answer, and other paths
    // give the real folder.
    s.target = [this](const records::Session& session) -> records::Result<fs::path, std::string> {
      if (session.path == "/gone") return records::Err{std::string("The game folder is gone.")};
      if (session.path == "/bytes") return target / "\xff";
      return target;
    };
    s.download = [this](const core::content::mohdb::MohdbClient&, const cat::InstallableFile& file,
                        const fs::path& folder, const std::function<void(std::uint64_t)>& progress,
                        CancelSignal& cancel) {
      {
        // The lock ends with this block, before the script is called. A script that locks the same
        // mutex, as the cancel test's does, would otherwise deadlock.
        std::lock_guard lock(mutex);
        ++downloads;
      }
      changed.notify_all();
      return script(file, folder, progress, cancel);
    };
    s.send = [this](const CatalogueInstallStep& step) {
      std::lock_guard lock(mutex);
      steps.push_back(install_step_to_json(step).value());
    };
    s.report = [this](records::TelemetryEvent event) {
      std::lock_guard lock(mutex);
      std::string name(records::event_name(event));
      // Only a failure gets its stage and error appended, as in "map_download_failed install
      // already_exists"; other events are stored under their bare name.
      if (const auto* failed = std::get_if<records::telemetry_event::MapDownloadFailed>(&event))
        name += std::string(" ") + std::string(records::wire_name(failed->stage)) + " " +
                std::string(records::wire_name(failed->error));
      events.push_back(std::move(name));
    };
    s.record = temp / "data/installed-content.json";
    s.temporary_root = staging_root;
    return s;
  }

  // Returns at once with a future, so a test can cancel or start a second install while this one
  // runs. install() is the same call followed by a blocking get().
  std::future<records::Result<InstallOutcome, std::string>> start(std::uint64_t id, std::string path = "/game") {
    records::Session session;
    session.path = std::move(path);
    return asio::co_spawn(workers, install_catalogue_item(services(), session, id, state), asio::use_future);
  }
  records::Result<InstallOutcome, std::string> install(std::uint64_t id, std::string path = "/game") {
    return start(id, std::move(path)).get();
  }
  bool staging_empty() const { return fs::is_empty(staging_root); }
};

TEST(CatalogueInstall, InstallsRecordsAndEndsWithConfirming) {
  Installs installs;
  cache_entries(installs.state, {entry(5, CatalogueKind::Map, "x.pk3", installs.bytes.size())});
  auto done = installs.install(5);
  ASSERT_TRUE(done) << done.error();
  const fs::path placed = installs.target / "x.pk3";
  EXPECT_EQ(install_outcome_to_json(*done).value(),
            R"({"id":5,"path":")" + placed.string() + R"(","state":"installed"})");
  EXPECT_EQ(fakes::read_file(placed), installs.bytes);
  const std::string total = std::to_string(installs.bytes.size());
  // The script reports progress twice, yet one downloading step is expected: the small package's
  // full size is less than 262144 bytes above 0, so the reporter holds the second value back.
  EXPECT_EQ(installs.steps, (std::vector<std::string>{R"({"phase":"downloading","received":0,"total":)" + total + "}",
                                                      R"({"phase":"confirming"})"}));
  EXPECT_EQ(installs.events, (std::vector<std::string>{"map_download_started", "map_download_completed"}));
  const auto items = installed::load(installs.temp / "data/installed-content.json");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, placed);
  EXPECT_EQ(items[0].sha256, installed::file_sha256(placed).value());
  EXPECT_EQ(items[0].size, installs.bytes.size());
  EXPECT_EQ(items[0].title, "Entry 5");
  EXPECT_EQ(items[0].page_url, "https://site.test/maps/5");
  EXPECT_TRUE(installs.staging_empty());
  // An id left in this table would make the next install of it answer "This is already being
  // installed."
  EXPECT_TRUE(installs.state.installs.empty());

  // A mod needs no map; the same file again is refused, never replaced.
  cache_entries(installs.state, {entry(6, CatalogueKind::Mod, "x.pk3", installs.bytes.size())});
  // The archive carries the time it was made: keep the installed bytes.
  const std::string first = installs.bytes;
  // The new package differs from the one in place, so an overwrite would show up in the comparison
  // with first.
  installs.bytes = package("dm/other");
  auto again = installs.install(6);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "package already exists at " + placed.string());
  EXPECT_EQ(fakes::read_file(placed), first);
  EXPECT_EQ(installs.events.back(), "map_download_failed install already_exists");
  EXPECT_EQ(installed::load(installs.temp / "data/installed-content.json").size(), 1u);
  EXPECT_TRUE(installs.staging_empty());
}

TEST(CatalogueInstall, RefusesBeforeRegisteringAnything) {
  Installs installs;
  auto no_candidate = entry(7, CatalogueKind::Map, "y.pk3", 1);
  // A map without a candidate is refused even though it has a file. A mod has no candidate to
  // begin with, so for id 8 it is the lack of a file that counts.
  no_candidate.candidate.reset();
  auto no_file = entry(8, CatalogueKind::Mod, "z.pk3", 1);
  no_file.file.reset();
  cache_entries(installs.state, {no_candidate, no_file});
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {4, "Quillmar no longer has these details. Search again."},
      {7, "moh-db has no file Quillmar can install for this."},
      {8, "moh-db has no file Quillmar can install for this."},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(installs.install(id).error(), text) << id;
  // Not even map_download_started is reported here, unlike the failures in the next test, which
  // report a start and then a failure.
  EXPECT_TRUE(installs.events.empty());
  EXPECT_TRUE(installs.steps.empty());
  EXPECT_EQ(installs.downloads, 0);
}

TEST(CatalogueInstall, FailuresReportTheirStageAndLeaveNothing) {
  // A set error replaces the download's result; otherwise the script stores bytes. An empty text
  // means the message is not compared, only that the install failed. The last field is the stage
  // and error expected in the failure event.
  struct Case {
    std::string path;
    std::string bytes;
    std::optional<MohdbError> error;
    std::string text;
    bool downloaded;
    std::string failed;
  };
  MohdbError not_found;
  not_found.kind = MohdbError::Kind::HttpStatus;
  not_found.status = 404;
  const std::vector<Case> cases{
      {"/gone", "", std::nullopt, "The game folder is gone.", false, "setup unknown"},
      // A path the answer could not carry is refused before the download.
      {"/bytes", "", std::nullopt, "path contains invalid UTF-8 characters", false, "setup unknown"},
      {"/game", "", not_found, not_found.text(), true, "download http_not_found"},
      {"/game", package("obj/y"), std::nullopt, "archive does not contain wanted map \"obj/x\"", true,
       "mismatch wrong_map"},
      {"/game", "not a zip", std::nullopt, "", true, "archive invalid_archive"},
  };
  for (const auto& c : cases) {
    // Each case gets its own folders, record and counters, so nothing left by one case can hide a
    // fault in the next.
    Installs installs;
    cache_entries(installs.state, {entry(5, CatalogueKind::Map, "x.pk3", c.bytes.size())});
    installs.bytes = c.bytes;
    if (c.error) {
      // Capturing c by reference works because install() blocks until the coroutine has finished,
      // within the same loop pass.
      installs.script = [&](const cat::InstallableFile&, const fs::path&, const std::function<void(std::uint64_t)>&,
                            CancelSignal&) -> DownloadOutcome { return *c.error; };
    }
    auto failed = installs.install(5, c.path);
    ASSERT_FALSE(failed) << c.text;
    if (!c.text.empty()) {
      EXPECT_EQ(failed.error(), c.text);
    }
    EXPECT_EQ(installs.downloads, c.downloaded ? 1 : 0) << c.text;
    EXPECT_EQ(installs.events, (std::vector<std::string>{"map_download_started", "map_download_failed " + c.failed}))
        << c.text;
    EXPECT_TRUE(fs::is_empty(installs.target)) << c.text;
    EXPECT_TRUE(installs.staging_empty()) << c.text;
    EXPECT_TRUE(installs.state.installs.empty());
    EXPECT_FALSE(fs::exists(installs.temp / "data/installed-content.json"));
  }
}

TEST(CatalogueInstall, ASecondCallIsRefusedAndACancelEndsTheDownload) {
  Installs installs;
  cache_entries(installs.state, {entry(5, CatalogueKind::Map, "x.pk3", installs.bytes.size())});
  // Written and read under installs.mutex. The script sets it before notifying, so the test cannot
  // miss the wake-up even if the download starts first.
  bool waiting = false;
  installs.script = [&](const cat::InstallableFile&, const fs::path& folder,
                        const std::function<void(std::uint64_t)>& progress, CancelSignal& cancel) -> DownloadOutcome {
    // Sent before the test is let go on, which is why exactly one step exists when the second call
    // is refused.
    progress(0);
    // A partly written download, so that the later staging check shows a cancel removes leftovers
    // as well.
    std::ofstream(folder / ".tmpabcdef") << "part";
    {
      std::lock_guard lock(installs.mutex);
      waiting = true;
    }
    installs.changed.notify_all();
    // sleep_for returns false once the signal fires, so the cancel ends the wait early. Reaching
    // the full 60 seconds would give an error instead, after the test's own 30 second limit.
    if (!cancel.sleep_for(std::chrono::seconds(60))) return DownloadCancelled{};
    return MohdbError{};
  };
  auto first = installs.start(5);
  {
    std::unique_lock lock(installs.mutex);
    // The download callback notifies the same condition variable before the script runs; the
    // predicate ignores that earlier wake-up.
    ASSERT_TRUE(installs.changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting; }));
  }
  EXPECT_EQ(installs.install(5).error(), "This is already being installed.");
  EXPECT_EQ(installs.steps.size(), 1u);          // the first install's start, nothing from the second
  cancel_catalogue_install(installs.state, 99);  // no install of that entry: nothing happens
  cancel_catalogue_install(installs.state, 5);
  cancel_catalogue_install(installs.state, 5);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(first.get().error(), "cancelled");
  // A cancel is not reported as a failure: the start stays the only event.
  EXPECT_EQ(installs.events, (std::vector<std::string>{"map_download_started"}));
  EXPECT_TRUE(installs.staging_empty());
  EXPECT_TRUE(installs.state.installs.empty());

  // Once it has answered, the entry installs normally.
  installs.script = [&](const cat::InstallableFile& file, const fs::path& folder,
                        const std::function<void(std::uint64_t)>&, CancelSignal&) -> DownloadOutcome {
    std::ofstream(folder / file.filename, std::ios::binary) << installs.bytes;
    return StagedDownload{folder / file.filename, file.filename, std::string(64, '0')};
  };
  EXPECT_TRUE(installs.install(5));
}

TEST(CatalogueInstall, ProgressEveryQuarterMebibyteAndAtEachAttemptsStart) {
  std::vector<std::uint64_t> sent;
  ProgressReporter reporter(
      [&](const CatalogueInstallStep& step) { sent.push_back(std::get<Downloading>(step).received); }, 600000);
  // 0 is sent as the first value. 100000 and 200000 are less than 262144 above it, 300000 is not
  // and becomes the new base. 400000 and 500000 are then too close, and 600000 is 300000 further
  // on.
  for (std::uint64_t received : {0, 100000, 200000, 300000, 400000, 500000, 600000}) reporter(received);
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 300000, 600000}));
  sent.clear();
  for (std::uint64_t received : {0, 262144}) reporter(received);  // the boundary itself counts
  reporter(0);                                                    // a retry starts again at 0
  reporter(100000);
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 262144, 0}));
  sent.clear();
  ProgressReporter near_max(
      [&](const CatalogueInstallStep& step) { sent.push_back(std::get<Downloading>(step).received); }, 0);
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Adding 262144 to this value would pass the 64-bit limit. The maximum must still be sent,
  // although it is only 10 above the last value sent.
  near_max(max - 10);
  near_max(max);
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{max - 10, max}));
}

}  // namespace
}  // namespace app::catalogue

namespace app::catalogue {
namespace {

using fakes::ContentFake;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  return names;
}

TEST(CatalogueDownload, ACancelEndsItBeforeTheRequestInAWaitOrMidBody) {
  std::atomic<int> asked = 0;
  // "/busy" answers 503, which the client retries. Other paths promise 6 bytes, send 3 and then
  // stall, so that body can never complete and the cancel has to end it.
  ContentFake fake([&](const ContentFake::Request& request) {
    ++asked;
    if (request.target == "/busy") return ContentFake::Reply::text("", 503);
    ContentFake::Reply stalled = ContentFake::Reply::text("");
    stalled.headers = {{"Content-Length", "6"}};
    stalled.body = "abc";
    stalled.stall = true;
    return stalled;
  });
  fakes::TempFolder temp;
  auto client = core::content::mohdb::download_client().value();
  int waits = 0;
  // Stands in for the pause between attempts, so the test does not really wait. It returns false
  // because the signal has just fired, which tells the client to give up.
  client.sleep = [&](core::retry::Delay, CancelSignal& cancel) {
    ++waits;
    cancel.fire();  // the cancel arrives during the wait
    return !cancel.fired();
  };
  std::vector<std::uint64_t> received;
  const auto progress = [&](std::uint64_t n) { received.push_back(n); };
  const auto file = [&](std::string path) { return cat::InstallableFile{"x.pk3", fake.base_address() + path, 6}; };

  CancelSignal early;
  early.fire();
  EXPECT_TRUE(
      std::holds_alternative<DownloadCancelled>(download_entry(client, file("/x"), temp.path(), progress, early)));
  EXPECT_EQ(asked, 0);

  CancelSignal in_wait;
  EXPECT_TRUE(
      std::holds_alternative<DownloadCancelled>(download_entry(client, file("/busy"), temp.path(), progress, in_wait)));
  // One request and one wait: the cancel during the wait prevents a second attempt.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(waits, 1);

  CancelSignal mid_body;
  const auto firing = [&](std::uint64_t n) {
    received.push_back(n);
    // Waits for the first body bytes, since a progress of 0 is reported before the body arrives.
    if (n > 0) mid_body.fire();
  };
  EXPECT_TRUE(
      std::holds_alternative<DownloadCancelled>(download_entry(client, file("/x"), temp.path(), firing, mid_body)));
  EXPECT_EQ(asked, 2);
  // The list is shared by all three downloads, so it also shows that the first two reported no
  // progress at all.
  EXPECT_EQ(received, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST(CatalogueDownload, InstallsThroughTheRealDownloadAndItsLimits) {
  const std::string bytes = package("obj/x");
  ContentFake fake([&](const ContentFake::Request& request) {
    if (request.target == "/missing.pk3") return ContentFake::Reply::text("gone", 404);
    return ContentFake::Reply::text(bytes);
  });
  Installs installs;
  auto found = entry(5, CatalogueKind::Map, "x.pk3", bytes.size());
  found.file->download_url = fake.base_address() + "/x.pk3";
  auto missing = entry(6, CatalogueKind::Map, "y.pk3", 10);
  missing.file->download_url = fake.base_address() + "/missing.pk3";
  cache_entries(installs.state, {found, missing});
  // Only the download is swapped for the real one; staging, checking, placing and recording run as
  // in the scripted tests.
  installs.script = [](const cat::InstallableFile& file, const fs::path& folder,
                       const std::function<void(std::uint64_t)>& progress, CancelSignal& cancel) {
    return download_entry(core::content::mohdb::download_client().value(), file, folder, progress, cancel);
  };
  auto done = installs.install(5);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(fakes::read_file(installs.target / "x.pk3"), bytes);
  EXPECT_EQ(installed::load(installs.temp / "data/installed-content.json").at(0).sha256,
            installed::file_sha256(installs.target / "x.pk3").value());
  // A 404 is not retried.
  EXPECT_EQ(installs.install(6).error(), "moh-db returned HTTP 404 Not Found");
  EXPECT_EQ(installs.events.back(), "map_download_failed download http_not_found");
  // One request for each install; a second attempt at the 404 would make three.
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_TRUE(installs.staging_empty());
}

}  // namespace
}  // namespace app::catalogue
