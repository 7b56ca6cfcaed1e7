// The self-update's check, install and cancel, in sequences against a
// loopback HTTPS release server: their results, the state they leave, the
// progress events and what telemetry records. The install step itself is
// replaced by a recorder (the real one ends the program).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "app/self_update/operations.hpp"
#include "app/self_update/progress.hpp"
#include "app/telemetry/service.hpp"
#include "records/json/json.hpp"
#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/minisign_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::self_update {
namespace {

using fakes::HttpsFake;
using records::SelfUpdateProgress;
namespace json = records::json;

// Each case feeds a fresh counter in pieces and collects the reports it hands back. A report comes
// when the count has gone at least 262144 bytes past the last one, or when it reaches a known
// total. With pieces of 100000 the counts 100000 and 200000 stay silent, 300000 reports, 600000
// reports, and 614400 reports because it is the total.
TEST(SelfUpdateProgressReports, OnePer256KiBAndTheFullSizeWhenKnown) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::uint64_t piece;
    std::vector<std::string> expected;
  };
  // In the case without a size the count also ends at 614400, but that is less than a step above
  // 524288, so there is no third report. In the last case 60 is too small to report and 100 is the
  // total, so a package smaller than one step still gives one report.
  const Case cases[] = {
      {614400,
       16384,
       {R"({"phase":"downloading","received":262144,"total":614400})",
        R"({"phase":"downloading","received":524288,"total":614400})",
        R"({"phase":"downloading","received":614400,"total":614400})"}},
      // Pieces that straddle the steps: the first count at least a step above the last report.
      {614400,
       100000,
       {R"({"phase":"downloading","received":300000,"total":614400})",
        R"({"phase":"downloading","received":600000,"total":614400})",
        R"({"phase":"downloading","received":614400,"total":614400})"}},
      {std::nullopt,
       16384,
       {R"({"phase":"downloading","received":262144,"total":null})",
        R"({"phase":"downloading","received":524288,"total":null})"}},
      {100, 60, {R"({"phase":"downloading","received":100,"total":100})"}},
  };
  for (const Case& c : cases) {
    ProgressCounter counter;
    std::vector<std::string> seen;
    for (std::uint64_t at = 0; at < 614400 && at < c.total.value_or(614400); at += c.piece) {
      // The last piece is cut to what is left, so the count lands exactly on the total: with
      // pieces of 16384 the 38th is only 8192 bytes.
      const std::uint64_t length = std::min<std::uint64_t>(c.piece, c.total.value_or(614400) - at);
      if (auto report = counter.chunk(length, c.total)) seen.push_back(records::to_json_text(*report));
    }
    EXPECT_EQ(seen, c.expected) << c.piece;
  }
  // With no size, a piece of length 0 at the very start is reported.
  ProgressCounter empty;
  auto first = empty.chunk(0, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(records::to_json_text(*first), R"({"phase":"downloading","received":0,"total":null})");
  // The count and the next step saturate at the largest count.
  ProgressCounter huge;
  // The count now stands one below the largest value, so a plain addition for the next step or the
  // next piece would wrap round to a small number. Clamped, the 10 further bytes bring the count
  // to UINT64_MAX, which also meets the clamped step, and a report comes.
  ASSERT_TRUE(huge.chunk(UINT64_MAX - 1, std::nullopt));
  auto top = huge.chunk(10, std::nullopt);
  ASSERT_TRUE(top);
  EXPECT_EQ(std::get<SelfUpdateProgress::Downloading>(top->phase).received, UINT64_MAX);
}

TEST(SelfUpdateStateParts, ThePermitIsOnlyTriedAndTheSignalNeverLosesACancel) {
  BusyPermit permit;
  {
    // The permit belongs to the returned holder and is given back when the holder leaves this
    // scope. A second try in the meantime fails at once instead of waiting, which is how a second
    // operation gets its "already running" answer.
    auto held = permit.try_take();
    ASSERT_TRUE(held);
    EXPECT_FALSE(permit.try_take());
    EXPECT_TRUE(permit.held());
  }
  EXPECT_FALSE(permit.held());

  CancelSignal signal;
  // An operation notes the generation first and passes it to each later wait. The wait compares it
  // with the current one, so a cancel that falls between the two steps shows as a difference and
  // is not lost.
  const auto noted = signal.generation();
  auto before = signal.wait_for_change(noted);
  EXPECT_FALSE(before->cancelled());
  signal.cancel();
  EXPECT_TRUE(before->cancelled()) << "a waiter registered before the cancel is woken";
  // A cancel that landed after the note but before the wait is still seen.
  auto late = signal.wait_for_change(noted);
  EXPECT_TRUE(late->cancelled());
  // A waiter that noted the new generation is not woken by the old cancel.
  auto fresh = signal.wait_for_change(signal.generation());
  EXPECT_FALSE(fresh->cancelled());
  // The single cancel moved the generation from 0 to 1; registering waiters does not change it.
  EXPECT_EQ(signal.generation(), 1u);

  CheckedRelease checked;
  host::update::Release release;
  release.version = "0.9.0";
  ASSERT_TRUE(checked.replace(release));
  // The exception does not leave hold: it comes back as a failed result and marks the state
  // broken. From then on copy and replace both fail, even a replace that would only empty it, so
  // nobody goes on with a release left half changed.
  auto broken = checked.hold([](CheckedRelease::Release&) { throw std::runtime_error("holder failed"); });
  ASSERT_FALSE(broken);
  EXPECT_TRUE(checked.broken());
  auto copy = checked.copy();
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().text(), "Quillmar's update state is unavailable");
  EXPECT_FALSE(checked.replace(std::nullopt));
}

// A release server: the manifest and the package, each answer chosen by
// the test; the package connection may be held open after a part of it.
struct ReleaseServer {
  // Guards the settings below, which a test may change between requests. serve copies what it
  // needs under it and unlocks before sending, so a slow or held connection does not block a test
  // that wants the lock.
  std::mutex lock;
  // The version the manifest offers. It is set apart from the version named in the signature, so a
  // test can make the two disagree.
  std::string manifest_version = "0.9.0";
  // 614400 bytes are two full progress steps of 262144 and a rest of 90112, so a download of known
  // size gives three reports.
  std::string package = std::string(614400, 'n');
  std::string signed_package;  // what the signature was made for; empty: the package
  int package_status = 200;
  // When false, the answer has no Content-Length and its end is marked only by the closing
  // connection, so the client has no total to report.
  bool with_length = true;
  int package_requests = 0;
  std::size_t hold_after = std::string::npos;  // send this much, then hold
  std::string signature;
  // Declared last so that the fields serve reads are built before the server starts and outlive
  // it: members are destroyed in reverse order.
  HttpsFake fake{[this](HttpsFake::Exchange& e) { serve(e); }};

  // Answers two paths, the manifest and the package, and gives 404 for anything else. The tests
  // use that last branch for a manifest that cannot be read.
  void serve(HttpsFake::Exchange& e) {
    std::unique_lock guard(lock);
    if (e.request().path == "/latest.json") {
      // The package address is built from the server's own base address, so the download comes
      // back to this same server.
      const std::string body = R"({"version":")" + manifest_version +
                               R"(","notes":"","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":)"
                               R"({"url":")" +
                               fake.base_address() + R"(/quillmar","signature":")" + signature + R"("}}})";
      guard.unlock();
      e.send(HttpsFake::answer(200, body));
      return;
    }
    if (e.request().path != "/quillmar") {
      guard.unlock();
      e.send(HttpsFake::answer(404, "no"));
      return;
    }
    // Counted before the status is looked at, so requests answered with an error count too. A zero
    // therefore means the package was not asked for at all.
    ++package_requests;
    const std::string body = package;
    const int status = package_status;
    const bool length = with_length;
    const std::size_t hold = hold_after;
    guard.unlock();
    if (status != 200) {
      e.send(HttpsFake::answer(status, "no"));
      return;
    }
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    e.send(head + "\r\n");
    // Sends pieces of 16384 up to the hold point. With hold at 300000 that is 18 full pieces,
    // 294912 bytes, and one of 5088. With npos the hold does not limit anything and substr
    // shortens the last piece to the 8192 bytes left.
    for (std::size_t at = 0; at < body.size() && at < hold; at += 16384) {
      // A failed send ends the answer, as happens when the client has dropped the connection after
      // a cancel.
      if (!e.send(std::string_view(body).substr(at, std::min<std::size_t>(16384, hold - at)))) return;
    }
    // Keeps the connection open after the partial body, so the client waits for more instead of
    // seeing the body end early.
    if (hold != std::string::npos) e.hold();
  }
};

// Runs the real check and install against the server above. GoogleTest builds a new fixture for
// each test, so the state, events and switches start fresh, while the signing keys are shared by
// the whole suite.
class SelfUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys_ = new fakes::MinisignKeys(); }
  static void TearDownTestSuite() { delete keys_; }

  void SetUp() override {
    ASSERT_TRUE(keys_->ok()) << keys_->problem();
    sign_for("0.9.0");
    telemetry::Environment env;
    // Runs the work on the calling thread instead of in the background, so what an operation
    // records is already in telemetry_lines_ when the test looks.
    env.spawn = [](std::function<void()> work) { work(); };
    env.send = [this](const telemetry::DeliveryRequest& request) { record(request.body); };
    telemetry_ = std::make_unique<telemetry::Telemetry>(
        folder_.path(), "0.8.0", telemetry::capture_client("https://capture.test", "key"),
        records::Uuid::parse("0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"), true, std::move(env));
  }

  // Signs the current package bytes and puts the result in the manifest. The default comment names
  // the release, such as "quillmar 0.9.0 linux-x86_64", and the install compares it with the
  // offer. Call it again after changing the package if the signature should still hold. It takes
  // the server's lock, so the caller must not hold it.
  void sign_for(const std::string& version, const std::string& comment = "") {
    std::lock_guard guard(server_.lock);
    const std::string bytes = server_.signed_package.empty() ? server_.package : server_.signed_package;
    auto signature = keys_->sign(bytes, comment.empty() ? "quillmar " + version + " linux-x86_64" : comment);
    ASSERT_TRUE(signature);
    server_.signature = *signature;
  }

  // Builds a new context on each call, so a test can change one field of its copy without touching
  // later operations. The callbacks point back into the fixture and read its switches when called,
  // not when the context is made.
  UpdateContext context() {
    UpdateContext c;
    c.public_key = keys_->key_setting();
    c.manifest_url = server_.fake.base_address() + "/latest.json";
    c.ca_file = folder_.write("ca.pem", server_.fake.ca_pem()).string();
    c.current_version = "0.8.0";
    // Generous: a loaded machine under the sanitizers is slow to connect.
    c.timeout = std::chrono::milliseconds(90000);
    c.platform = "linux-x86_64";
    c.blocking = blocking_.get_executor();
    // The event is stored first and the lock released before on_event_ runs. A hook that cancels
    // thus finds its trigger already in the list, and it may use the fixture's lock itself without
    // a deadlock.
    c.emit = [this](const SelfUpdateProgress& p) {
      const std::string text = records::to_json_text(p);
      {
        std::lock_guard guard(lock_);
        events_.push_back(text);
      }
      if (on_event_) on_event_(text);
    };
    // Stands in for the look at the program's folder: success by default, or a NotOwner error for
    // /usr/bin once foreign_folder_ is set.
    c.check_target = [this]() -> records::Result<void, host::update::UpdateError> {
      if (!foreign_folder_) return {};
      return records::Err{host::update::UpdateError{host::update::UpdateErrorKind::NotOwner, "/usr/bin", {}, 0}};
    };
    c.install = [this](const std::filesystem::path& package) -> records::Result<void, host::update::UpdateError> {
      std::lock_guard guard(lock_);
      // Reads the package's bytes now, so tests compare contents and do not depend on the file
      // staying in place. This comes before the failure switch, so a failing install is recorded
      // as well.
      installed_.push_back(fakes::read_file(package));
      if (install_fails_)
        return records::Err{host::update::UpdateError{host::update::UpdateErrorKind::Install, {}, "disk full", 0}};
      return {};
    };
    return c;
  }

  // Runs one operation to its end on an io_context of its own and blocks the test until then. The
  // result goes through an optional because it exists only once the completion handler has run.
  template <class T>
  T run(asio::awaitable<T> operation) {
    asio::io_context home;
    std::optional<T> out;
    asio::co_spawn(home, std::move(operation), [&](std::exception_ptr, T result) { out = std::move(result); });
    home.run();
    return std::move(*out);
  }
  records::Result<std::optional<records::UpdateOffer>, SelfUpdateError> check() {
    return run(check_update(state_, *telemetry_, context()));
  }
  records::Result<void, SelfUpdateError> install() { return run(install_update(state_, *telemetry_, context())); }

  // Turns a delivery into one short line, such as "update_failed stage=check". The keys are tried
  // in a fixed order and missing ones are left out, so the tests can compare whole lines.
  void record(const std::string& body) {
    auto parsed = json::parse(body);
    ASSERT_TRUE(parsed);
    std::string line = parsed->find("event")->as_string();
    if (!line.starts_with("update_")) return;  // the service's own events
    const json::Value* props = parsed->find("properties");
    for (const char* key : {"version", "stage"}) {
      if (const json::Value* v = props->find(key)) line += std::string(" ") + key + "=" + v->as_string();
    }
    std::lock_guard guard(lock_);
    telemetry_lines_.push_back(line);
  }
  // Returns the events and empties the list, so each expectation covers only what happened since
  // the last call. take_telemetry works the same way.
  std::vector<std::string> take_events() {
    std::lock_guard guard(lock_);
    return std::exchange(events_, {});
  }
  std::vector<std::string> take_telemetry() {
    std::lock_guard guard(lock_);
    return std::exchange(telemetry_lines_, {});
  }

  static fakes::MinisignKeys* keys_;
  fakes::TempFolder folder_;
  ReleaseServer server_;
  asio::thread_pool blocking_{2};
  SelfUpdateState state_;
  std::unique_ptr<telemetry::Telemetry> telemetry_;
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::string> telemetry_lines_;
  std::vector<std::string> installed_;
  bool install_fails_ = false;
  bool foreign_folder_ = false;
  // Lets a test act at an exact point of a running operation, for example cancel as soon as
  // "verifying" is reported, without relying on timing.
  std::function<void(const std::string&)> on_event_;
};
fakes::MinisignKeys* SelfUpdate::keys_ = nullptr;

const std::string downloading_1 = R"({"phase":"downloading","received":262144,"total":614400})";
const std::string downloading_2 = R"({"phase":"downloading","received":524288,"total":614400})";
const std::string downloading_3 = R"({"phase":"downloading","received":614400,"total":614400})";
const std::string verifying = R"({"phase":"verifying"})";
const std::string installing = R"({"phase":"installing"})";
const std::string cancelled = R"({"phase":"cancelled"})";

TEST_F(SelfUpdate, ACheckKeepsTheReleaseAndAnInstallDownloadsVerifiesAndInstallsIt) {
  auto offer = check();
  ASSERT_TRUE(offer) << offer.error().text();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "0.9.0");
  EXPECT_EQ((*offer)->current_version, "0.8.0");
  EXPECT_EQ(take_telemetry(), std::vector<std::string>{"update_offered version=0.9.0"});
  EXPECT_FALSE(state_.busy.held());

  auto done = install();
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{downloading_1, downloading_2, downloading_3, verifying, installing}));
  // A successful install records only its start; there is no line for the finish.
  EXPECT_EQ(take_telemetry(), std::vector<std::string>{"update_started version=0.9.0"});
  ASSERT_EQ(installed_.size(), 1u);
  EXPECT_EQ(installed_[0], server_.package);
  EXPECT_FALSE(state_.busy.held());
}

TEST_F(SelfUpdate, WithoutASizeReportsComeEveryStepAndTheLastPartialOneIsNot) {
  server_.with_length = false;
  ASSERT_TRUE(check());
  auto done = install();
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"({"phase":"downloading","received":262144,"total":null})",
                                                     R"({"phase":"downloading","received":524288,"total":null})",
                                                     verifying, installing}));
}

TEST_F(SelfUpdate, WhatChecksLeaveForTheInstall) {
  // Nothing checked yet.
  auto none = install();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "there is no checked Quillmar update to install");

  ASSERT_TRUE(check());
  // A failed check keeps the release found before.
  auto address = server_.fake.base_address();
  auto failing = context();
  // The server answers this path with 404, so the check fails after a real request and not because
  // of a bad address.
  failing.manifest_url = address + "/missing.json";
  auto failed = run(check_update(state_, *telemetry_, failing));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "Quillmar could not read the update manifest: the server answered with an error status (404).");
  ASSERT_TRUE(state_.checked.copy().value());

  // A check that finds nothing newer empties it.
  {
    std::lock_guard guard(server_.lock);
    // The same version as current_version, so the manifest is read without error but offers
    // nothing newer.
    server_.manifest_version = "0.8.0";
  }
  auto nothing = check();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  auto after = install();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "there is no checked Quillmar update to install");
  // Two lines for the whole sequence: neither install without a checked release left a trace, and
  // the check that found nothing newer is not a failure.
  EXPECT_EQ(take_telemetry(), (std::vector<std::string>{"update_offered version=0.9.0", "update_failed stage=check"}));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(SelfUpdate, RefusalsBeforeAnyWork) {
  // An empty or blank key: null at once, no permit, nothing recorded.
  for (const char* key : {"", "  \t\n"}) {
    auto c = context();
    c.public_key = key;
    // With the permit taken, a check that tried for it would fail with the "already running"
    // error. Getting null instead shows that the key is looked at first.
    auto held = state_.busy.try_take();  // a permit held elsewhere does not matter
    auto offer = run(check_update(state_, *telemetry_, c));
    ASSERT_TRUE(offer);
    EXPECT_FALSE(*offer);
  }
  // Another operation holds the permit.
  {
    auto held = state_.busy.try_take();
    ASSERT_TRUE(held);
    // Check and install share one permit, so either kind of operation shuts out both.
    for (bool is_install : {false, true}) {
      const std::string text = is_install ? install().error().text() : check().error().text();
      EXPECT_EQ(text, "another Quillmar update operation is already running");
    }
  }
  // A manifest location that is not an address, or not https.
  auto c = context();
  c.manifest_url = "not an address";
  auto invalid = run(check_update(state_, *telemetry_, c));
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().text().starts_with("Quillmar's update endpoint is invalid: ")) << invalid.error().text();
  c.manifest_url = "http://127.0.0.1:9/latest.json";
  auto plain = run(check_update(state_, *telemetry_, c));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().text(), "Quillmar only takes updates over https, not from http://127.0.0.1:9/latest.json");
  // Just the two bad addresses are recorded. The blank keys and the refusals for a busy permit
  // left nothing, otherwise there would be more lines here.
  EXPECT_EQ(take_telemetry(), (std::vector<std::string>{"update_failed stage=check", "update_failed stage=check"}));
  EXPECT_FALSE(state_.busy.held());

  // A broken lock: the check fails and records it, the install does not.
  ASSERT_TRUE(check());
  take_telemetry();
  (void)state_.checked.hold([](CheckedRelease::Release&) { throw std::runtime_error("holder failed"); });
  EXPECT_EQ(check().error().text(), "Quillmar's update state is unavailable");
  EXPECT_EQ(install().error().text(), "Quillmar's update state is unavailable");
  EXPECT_EQ(take_telemetry(), std::vector<std::string>{"update_failed stage=check"});
  EXPECT_FALSE(state_.busy.held());
}

TEST_F(SelfUpdate, TheOfferIsRecordedOncePerRunWhileSharingIsOn) {
  // A check made while sharing is off must not use up the one record for the run. The next check
  // with sharing on still records the offer, and the one after it adds nothing.
  ASSERT_TRUE(telemetry::set_choice(*telemetry_, false));
  ASSERT_TRUE(check());
  EXPECT_TRUE(take_telemetry().empty());
  ASSERT_TRUE(telemetry::set_choice(*telemetry_, true));
  ASSERT_TRUE(check());
  ASSERT_TRUE(check());
  EXPECT_EQ(take_telemetry(), std::vector<std::string>{"update_offered version=0.9.0"});
}

TEST_F(SelfUpdate, FailedDownloadsAndInstallsKeepTheReleaseForAnotherTry) {
  ASSERT_TRUE(check());
  take_telemetry();
  struct Case {
    std::function<void()> arrange;
    std::string error;
    std::vector<std::string> events;
    std::string telemetry;
  };
  // The cases run in order on one state with no new check between them, so each install relies on
  // the release kept by the failure before it. The order matters for the arrange steps too, since
  // each one undoes the change made by the last.
  const Case cases[] = {
      {[&] { server_.package_status = 404; },
       "Quillmar could not download the update: `Download request failed with status: 404 Not Found`",
       {},
       "update_failed stage=download"},
      {[&] {
         server_.package_status = 200;
         // Flips one bit and leaves the size alone, so the download runs through with the usual
         // reports and only the signature check can notice.
         server_.package[1000] ^= 1;
       },
       "The update's signature does not hold: it does not match the package.",
       {downloading_1, downloading_2, downloading_3, verifying},
       "update_failed stage=download"},
      {[&] {
         // Flipping the same bit again restores the package, so the signature holds and the
         // failure comes from the install step.
         server_.package[1000] ^= 1;
         install_fails_ = true;
       },
       "Quillmar could not install the update: disk full.",
       {downloading_1, downloading_2, downloading_3, verifying, installing},
       "update_failed stage=install"},
  };
  for (const Case& c : cases) {
    {
      // The arrange step runs under the server's lock, so it must not call sign_for, which takes
      // the same lock.
      std::lock_guard guard(server_.lock);
      c.arrange();
    }
    auto done = install();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), c.error);
    EXPECT_EQ(take_events(), c.events) << c.error;
    EXPECT_EQ(take_telemetry(), (std::vector<std::string>{"update_started version=0.9.0", c.telemetry}));
    EXPECT_TRUE(state_.checked.copy().value()) << "the release is kept";
    EXPECT_FALSE(state_.busy.held());
  }
}

// A program in a folder that is not the player's is refused before its
// package is fetched; the release stays for an install from elsewhere.
TEST_F(SelfUpdate, AForeignFolderIsRefusedBeforeTheDownload) {
  ASSERT_TRUE(check());
  take_telemetry();
  foreign_folder_ = true;
  auto done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(),
            "Quillmar cannot update itself in /usr/bin, because that folder is not yours; update it the way it was "
            "installed.");
  EXPECT_TRUE(take_events().empty());
  // The start is recorded before the folder is looked at, and the refusal counts as stage install
  // although no download took place.
  EXPECT_EQ(take_telemetry(),
            (std::vector<std::string>{"update_started version=0.9.0", "update_failed stage=install"}));
  {
    std::lock_guard guard(server_.lock);
    EXPECT_EQ(server_.package_requests, 0);
  }
  EXPECT_TRUE(installed_.empty());
  EXPECT_TRUE(state_.checked.copy().value());
  EXPECT_FALSE(state_.busy.held());
}

TEST_F(SelfUpdate, ACancelStopsTheDownloadOrTheInstallAfterItsLastChunk) {
  ASSERT_TRUE(check());
  take_telemetry();
  // During the download: the server holds the rest back.
  server_.hold_after = 300000;
  // The hook fires at 262144 bytes. The server stops at 300000, short of the next report at
  // 524288, so the download cannot finish before the cancel takes effect and the list of events is
  // the same on each run.
  on_event_ = [this](const std::string& event) {
    if (event == downloading_1) cancel_update(state_);
  };
  auto stopped = install();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "the Quillmar update download was stopped");
  EXPECT_EQ(take_events(), (std::vector<std::string>{downloading_1, cancelled}));
  EXPECT_EQ(take_telemetry(), (std::vector<std::string>{"update_started version=0.9.0", "update_cancelled"}));

  // After the last chunk, before installing.
  server_.hold_after = std::string::npos;
  // "verifying" is reported once the whole package has arrived, so this cancel has no download
  // left to stop. The install must look at the signal again before its last step, which the empty
  // installed_ below confirms.
  on_event_ = [this](const std::string& event) {
    if (event == verifying) cancel_update(state_);
  };
  auto late = install();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "the Quillmar update download was stopped");
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{downloading_1, downloading_2, downloading_3, verifying, cancelled}));
  EXPECT_TRUE(installed_.empty());
  take_telemetry();

  // A cancel before the install noted the generation (and with nothing
  // running) is ignored: a new install runs to its end.
  on_event_ = nullptr;
  cancel_update(state_);
  // No new check was made, so this also shows that the two cancelled installs kept the release.
  ASSERT_TRUE(install());
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{downloading_1, downloading_2, downloading_3, verifying, installing}));
  // One entry in total, from this last install; the cancelled ones did not reach the recorder.
  EXPECT_EQ(installed_.size(), 1u);
}

TEST_F(SelfUpdate, AnOldValidlySignedPackageOfferedAsNewIsRefused) {
  // Signs the same bytes with a comment that names 0.7.0, while the manifest still offers 0.9.0.
  // The signature matches the package, so only the comparison of the signed comment with the
  // offered version and platform can refuse it.
  sign_for("0.7.0");
  // The check still succeeds, because the mismatch is found by the install and not when the
  // release is offered.
  ASSERT_TRUE(check());
  auto done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "The update's signature is for another release, not 0.9.0 for linux-x86_64.");
  EXPECT_TRUE(installed_.empty());
}

}  // namespace
}  // namespace app::self_update
