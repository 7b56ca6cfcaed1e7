/*
 * Tests the Reborn install command from its early refusals to the files it leaves in a game
 * folder. One fixture covers refusals that come before any download; the other runs the whole
 * command against a loopback host serving a zip made in the test, with package facts pinned to its
 * size and digest. A full install checks host and facts, takes the gate, downloads with progress
 * events, compares size and digest, looks for running game programs and then swaps the programs.
 * The gate and the cancel flag are shared between installs, so tests set them beforehand and check
 * the gate afterwards.
 */
#include "app/engines/reborn/install.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/telemetry/service.hpp"
#include "core/platform/package/package.hpp"
#include "platform/engine/state_file.hpp"
#include "records/json/json.hpp"
#include "records/progress.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace app::engines::reborn {
namespace {

namespace rb = core::platform::reborn;

// Answers with the names a test has set; while the list is empty, no game program runs.
class Processes final : public host::ProcessList {
 public:
  std::vector<std::string> names;
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override { return names; }
};

// Each field has the right form, 40 characters for the commit and 64 for each SHA-256 in hex, so
// the facts pass as complete. The digests fit no content made here, which is enough for tests that
// stop before a download.
rb::RebornPins complete_pins() {
  rb::RebornPins pins;
  pins.raw_host = "http://127.0.0.1:9";  // nothing is asked in these tests
  pins.source_commit = std::string(40, 'c');
  for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
  pins.program_digests = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'd')};
  return pins;
}

// The command's refusals before any request.
struct Refusals : ::testing::Test {
  fakes::TempFolder temp;
  std::string game = temp.folder("games/mohaa").string();
  // No file is made at the Wine path: naming it is enough to get past the Wine check.
  host::HostProfile with_wine = host::linux_profile({"x86_64", {}, temp / "wine"});
  // The environment look-up finds no value for any name, so Wine cannot turn up through the test
  // machine's own settings.
  host::HostProfile without_wine =
      host::linux_profile({"x86_64", [](std::string_view) { return std::optional<std::string>(); }, std::nullopt});
  rb::RebornPackages pinned{complete_pins()};
  // Pins left at their defaults, which the command treats as having no package facts.
  rb::RebornPackages placeholders{rb::RebornPins{}};
  Processes processes;
  asio::thread_pool pool{1};
  EngineInstallGate gate;
  std::atomic<bool> cancel{false};

  // Runs the command and hands back its failure. An install that succeeds is marked as a test
  // failure and gives a default value, so the missing error is never read. Neither progress nor
  // telemetry is set, so these refusals have to work without them.
  RebornInstallFailure refusal(const host::HostProfile& profile, const rb::RebornPackages& packages) {
    RebornServices services;
    services.blocking = pool.get_executor();
    services.profile = &profile;
    services.processes = &processes;
    services.packages = &packages;
    asio::io_context context;
    auto future = asio::co_spawn(context, install_reborn(services, game, gate, cancel), asio::use_future);
    // Returns once the coroutine has ended, so the future below is ready.
    context.run();
    auto result = future.get();
    EXPECT_FALSE(result);
    return result ? RebornInstallFailure{} : result.error();
  }
};

TEST_F(Refusals, WithoutWineRebornIsNotOffered) {
  // The package facts are complete and the gate is free, which leaves the missing Wine as the only
  // reason to refuse.
  const auto failure = refusal(without_wine, pinned);
  EXPECT_EQ(failure.first, records::EngineFailureKind::NoAssetForHost);
  EXPECT_EQ(failure.second, "Reborn needs Wine, which Quillmar did not find");
}

TEST_F(Refusals, PlaceholderPinsRefuseBeforeTheGate) {
  // With the gate held as well, the text tells which check comes first: had the gate been asked
  // before the facts, the answer would be that another install is running.
  gate.holder.store(EngineInstall::Openmohaa);
  const auto failure = refusal(with_wine, placeholders);
  EXPECT_EQ(failure.first, records::EngineFailureKind::Internal);
  EXPECT_EQ(failure.second, "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn");
}

TEST_F(Refusals, ASecondInstallLeavesTheRunningOneAlone) {
  // The text is the same whichever engine holds the gate, Reborn included. The holder must come
  // out as it went in, since resetting it here would open the gate while the other install is
  // still running.
  for (const auto holder : {EngineInstall::Reborn, EngineInstall::Openmohaa}) {
    gate.holder.store(holder);
    cancel.store(true);
    const auto failure = refusal(with_wine, pinned);
    EXPECT_EQ(failure.first, records::EngineFailureKind::Internal);
    EXPECT_EQ(failure.second, "another engine install is already running");
    EXPECT_EQ(gate.holder.load(), holder);
    EXPECT_TRUE(cancel.load());  // the running install's cancel stands
  }
}

// Works in memory and gives the same hex form as the pins and the error texts, so the results can
// be used in both.
std::string sha256_of(std::string_view text) {
  return core::platform::package::sha256_hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A broadcast's payload.
std::string progress(std::uint64_t received, std::uint64_t total) {
  return R"({"received":)" + std::to_string(received) + R"(,"total":)" + std::to_string(total) + "}";
}

// Each program has its own text, so one that lands under the wrong name fails the comparison.
constexpr std::string_view reborn_main = "Reborn's base game program";
constexpr std::string_view reborn_spearhead = "Reborn's Spearhead program";
// Must stay above package_path, which is built from it: such values are initialised in the order
// they are written in the file.
const std::string commit(40, 'c');
// The path the command has to ask for. The pinned commit is part of it, so the request is tied to
// that one state of the source.
const std::string package_path = "/mohreborn/mohreborn-docs/" + commit + "/docs/assets/moh-binaries/";

// The command against a loopback raw-file host that serves packages made
// here, pinned as the settings would pin them, on a game folder with the
// base game and Spearhead.
struct LoopbackInstall : ::testing::Test {
  // Members are initialised in the order written here. service comes last because its send
  // function uses lock and telemetry, which have to exist before it.
  fakes::TempFolder temp;
  std::filesystem::path game = temp.folder("games/mohaa");
  host::HostProfile profile = host::linux_profile({"x86_64", {}, temp / "wine"});
  Processes processes;
  asio::thread_pool pool{2};
  EngineInstallGate gate;
  std::atomic<bool> cancel{false};
  // The programs lie in a top folder inside the zip, while the tests expect them directly in the
  // game folder, so that leading part of the path has to be dropped.
  std::vector<std::uint8_t> package =
      fakes::zip_bytes({{"mohreborn_aa_sh/", "", ZIP_CM_STORE, 040755},
                        {"mohreborn_aa_sh/MOHAA.exe", std::string(reborn_main)},
                        {"mohreborn_aa_sh/moh_spearhead.exe", std::string(reborn_spearhead), ZIP_CM_STORE}});
  // What the host answers; set before each install, read on its thread.
  std::function<fakes::ContentFake::Reply()> reply = [this] {
    return fakes::ContentFake::Reply::text(std::string(package.begin(), package.end()));
  };
  // Answers every request through reply without looking at the path; the tests check the path on
  // the recorded requests instead.
  fakes::ContentFake host{[this](const fakes::ContentFake::Request&) { return reply(); }};
  // Guards events and telemetry, as the callbacks that fill them may run on another thread than
  // the test.
  std::mutex lock;
  std::vector<records::DownloadProgress> events;
  std::vector<std::string> telemetry;  // the bodies sent, in order
  std::shared_ptr<app::telemetry::Telemetry> service = [this] {
    app::telemetry::Environment env;
    // Runs the work at once on the calling thread, so an event has been sent by the time the call
    // that raised it returns, and sent() has nothing to wait for.
    env.spawn = [](std::function<void()> work) { work(); };
    // Keeps the body instead of sending it, so nothing goes out to the network.
    env.send = [this](const app::telemetry::DeliveryRequest& request) {
      const std::lock_guard held(lock);
      telemetry.push_back(request.body);
    };
    return std::make_shared<app::telemetry::Telemetry>(
        temp / "telemetry", "0.1.0", app::telemetry::capture_client("https://capture.invalid", "phc_k"),
        records::Uuid::parse("0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"), true, std::move(env));
  }();

  // The base game's folder is written with a capital M, and the install still picks the package
  // for the base game with Spearhead, so letter case does not matter there. The two programs have
  // different texts so that each can be followed into the stash.
  LoopbackInstall() {
    temp.folder("games/mohaa/Main");
    temp.folder("games/mohaa/mainta");
    temp.write("games/mohaa/MOHAA.exe", "retail base game");
    temp.write("games/mohaa/moh_spearhead.exe", "retail spearhead");
  }

  // Every set pinned; the base game with Spearhead to `bytes`.
  rb::RebornPackages pinned_to(const std::vector<std::uint8_t>& bytes) const {
    rb::RebornPins pins;
    pins.raw_host = host.base_address();
    pins.source_commit = commit;
    // Sets all archives to facts that fit no package made here; the next line then overwrites
    // index 1. An install that picked another set would therefore fail its size check.
    for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
    pins.archives[1] = {bytes.size(), core::platform::package::sha256_hex(bytes)};
    pins.program_digests = {sha256_of(reborn_main), sha256_of(reborn_spearhead), std::string(64, 'd')};
    return rb::RebornPackages(std::move(pins));
  }

  records::Result<records::RebornInstallResult, RebornInstallFailure> install(const rb::RebornPackages& packages,
                                                                              std::string path = {}) {
    // services takes the address of packages, so the caller has to keep it alive until this
    // returns. That is long enough, because run() drives the install to its end. Without a path,
    // the fixture's own game folder is used.
    RebornServices services;
    services.blocking = pool.get_executor();
    services.profile = &profile;
    services.processes = &processes;
    services.packages = &packages;
    services.progress = [this](const records::DownloadProgress& progress) {
      const std::lock_guard held(lock);
      events.push_back(progress);
    };
    services.telemetry = service;
    asio::io_context context;
    auto future =
        asio::co_spawn(context, install_reborn(services, path.empty() ? game.string() : std::move(path), gate, cancel),
                       asio::use_future);
    context.run();
    return future.get();
  }

  // The events and properties sent to telemetry, one text each.
  std::vector<std::string> sent() {
    // Each text is the event's name followed by those of engine, outcome and reason that it
    // carries, in this order, as in "engine_install_started engine=reborn". A body without a
    // readable event name shows up as a question mark, so it breaks the comparison and is not
    // silently dropped.
    std::vector<std::string> out;
    const std::lock_guard held(lock);
    for (const auto& body : telemetry) {
      auto parsed = records::json::parse(body);
      const auto* event = parsed ? parsed->find("event") : nullptr;
      const auto* properties = parsed ? parsed->find("properties") : nullptr;
      std::string text = event && event->is_string() ? event->as_string() : "?";
      for (const char* key : {"engine", "outcome", "reason"}) {
        const auto* value = properties ? properties->find(key) : nullptr;
        if (value && value->is_string()) text += std::string(" ") + key + "=" + value->as_string();
      }
      out.push_back(std::move(text));
    }
    return out;
  }

  // The game folder holds exactly what it held before the install.
  void expect_folder_untouched() {
    // No stash folder may be there either, so a switch that was begun and undone but left its
    // folder behind would be noticed.
    EXPECT_FALSE(std::filesystem::exists(game / ".quillmar-engines"));
    EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "retail base game");
    EXPECT_EQ(fakes::read_file(game / "moh_spearhead.exe"), "retail spearhead");
  }
};

TEST_F(LoopbackInstall, InstallsThePinnedPackageForTheFoldersExpansions) {
  cancel.store(true);  // left from an earlier install: cleared by this one
  const auto packages = pinned_to(package);
  auto result = install(packages);
  ASSERT_TRUE(result) << result.error().second;
  // Both engines count as installed: Reborn's programs are in use while the original ones lie in
  // the stash.
  EXPECT_EQ(records::json::write_compact(*result).value_or("?"),
            R"({"engine":"reborn","inventory":{"original_installed":true,"openmohaa_installed":false,)"
            R"("reborn_installed":true,"reborn_current":true,"reborn_build":{"state":"current"},"selected":"reborn"},)"
            R"("damaged_state":null})");
  EXPECT_EQ(gate.holder.load(), EngineInstall::None);

  const auto requests = host.requests();
  // The package is the only thing fetched. Its name follows from the data folders, and its size
  // and digest come from the pins, so no look-up goes before it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, package_path + "mohreborn_aa_sh.zip");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quillmar/0.1");
  // The number of events depends on how the transfer is split up, so only the first and the last
  // are compared: nothing received, then the full size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(records::to_json_text(events.front()), progress(0, package.size()));
  EXPECT_EQ(records::to_json_text(events.back()), progress(package.size(), package.size()));

  // Reborn's programs in place, the folder's own kept, the package recorded.
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
  EXPECT_EQ(fakes::read_file(game / "moh_spearhead.exe"), reborn_spearhead);
  EXPECT_EQ(fakes::read_file(game / ".quillmar-engines/original/MOHAA.exe"), "retail base game");
  EXPECT_EQ(fakes::read_file(game / ".quillmar-engines/original/moh_spearhead.exe"), "retail spearhead");
  // Reborn's program is kept in the stash as well as in the folder, beside the original one.
  EXPECT_EQ(fakes::read_file(game / ".quillmar-engines/reborn/MOHAA.exe"), reborn_main);
  auto state = platform::engine::read_engine_state(game);
  // The read gives a result that holds an optional, so this checks first that reading worked and
  // then that a state was stored.
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->selected, records::EngineChoice::Reborn);
  ASSERT_TRUE((*state)->reborn);
  EXPECT_EQ((*state)->reborn->filename, "mohreborn_aa_sh.zip");
  EXPECT_EQ((*state)->reborn->archive_sha256, core::platform::package::sha256_hex(package));
  EXPECT_EQ((*state)->reborn->source_commit, commit);
  EXPECT_EQ((*state)->original.at("MOHAA.exe").sha256, sha256_of("retail base game"));

  EXPECT_EQ(sent(), (std::vector<std::string>{"engine_install_started engine=reborn",
                                              "engine_install_completed engine=reborn outcome=installed"}));
}

// Each failure after the gate: its text and kind, the broadcasts it let out,
// the telemetry, the permit given back and the folder as it was.
TEST_F(LoopbackInstall, FailuresLeaveTheFolderAsItWas) {
  using Reply = fakes::ContentFake::Reply;
  using F = records::EngineFailureKind;
  const std::string whole(package.begin(), package.end());
  std::string flipped = whole;
  // Flips a single bit in the middle byte. The size stays right, so the size check lets it through
  // and the digest check has to catch it.
  flipped[flipped.size() / 2] ^= 0x01;
  // Its case pins the facts to this very zip, so size and digest match and the refusal can only
  // come from looking at the programs inside.
  const auto without_spearhead = fakes::zip_bytes({{"mohreborn_aa_sh/MOHAA.exe", std::string(reborn_main)}});
  const std::string size = std::to_string(package.size());
  const std::string pinned_digest = core::platform::package::sha256_hex(package);
  const struct {
    const char* name;
    std::function<Reply()> reply;
    std::string text;
    F kind;
    std::size_t broadcasts;  // 0: not counted
    // What the package facts are pinned to; a case that leaves it out gets the fixture's whole
    // package.
    std::vector<std::uint8_t> pinned{};
  } cases[] = {
      {"not found", [] { return Reply::text("gone", 404); }, "Reborn download returned HTTP 404", F::Unreachable, 1},
      {"announced too large",
       [] {
         // 8388609 is one byte more than 8 MiB (8 x 1024 x 1024 = 8388608). The body is empty, so
         // the refusal rests on the announced length alone.
         return Reply{200, "", {{"Content-Length", "8388609"}}, {}, true};
       },
       "Reborn archive is too large: 8388609 bytes", F::CorruptDownload, 1},
      {"one byte short", [&] { return Reply::text(whole.substr(1)); },
       "Reborn archive size differs: expected " + size + ", downloaded " + std::to_string(package.size() - 1),
       F::CorruptDownload, 0},
      {"other digest", [&] { return Reply::text(flipped); },
       "Reborn archive digest differs: expected " + pinned_digest + ", downloaded " + sha256_of(flipped),
       F::CorruptDownload, 0},
      {"cancelled during the transfer",
       [&] {
         // Set while the host answers, which is after the install has cleared the flag at its
         // start, so it counts as a cancel of this install. Only ten bytes of the announced size
         // follow, so the transfer cannot finish before the cancel is seen.
         cancel.store(true);
         return Reply{200, whole.substr(0, 10), {{"Content-Length", size}}, {}, true};
       },
       "Reborn download was cancelled", F::Cancelled, 2},
      {"a program missing from the package",
       [&] { return Reply::text(std::string(without_spearhead.begin(), without_spearhead.end())); },
       "Reborn archive is missing expected executable \"moh_spearhead.exe\"", F::ArchiveRejected, 0, without_spearhead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The records are emptied for each case, but the cancel flag is not: the case after the
    // cancelled one relies on the install clearing it itself.
    events.clear();
    telemetry.clear();
    reply = c.reply;
    const auto packages = pinned_to(c.pinned.empty() ? package : c.pinned);
    auto result = install(packages);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (RebornInstallFailure{c.kind, c.text}));
    if (c.broadcasts != 0) {
      EXPECT_EQ(events.size(), c.broadcasts);
    }
    // Even the 404 case has an event, with nothing received yet and the pinned size as its total,
    // not a size taken from the reply.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(records::to_json_text(events.front()), progress(0, (c.pinned.empty() ? package : c.pinned).size()));
    // The reason sent is the wire name of the same kind the caller gets, so each failure is
    // counted under the kind it is shown with.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "engine_install_started engine=reborn",
                          "engine_install_failed engine=reborn reason=" + std::string(records::wire_name(c.kind))}));
    EXPECT_EQ(gate.holder.load(), EngineInstall::None);
    expect_folder_untouched();
  }
}

TEST_F(LoopbackInstall, ARunningGameOrAFolderThatIsNoGameRefuses) {
  const auto packages = pinned_to(package);
  processes.names = {"MOHAA.exe"};
  auto running = install(packages);
  ASSERT_FALSE(running);
  // The kind is Filesystem, and the names are listed in the text as a JSON array.
  EXPECT_EQ(running.error(),
            (RebornInstallFailure{records::EngineFailureKind::Filesystem,
                                  R"(close these game programs before changing engines: ["MOHAA.exe"])"}));
  expect_folder_untouched();
  EXPECT_EQ(host.requests().size(), 1u);  // the download came first

  // Not a game folder: refused before any request.
  const auto empty = temp.folder("empty").string();
  auto no_game = install(packages, empty);
  ASSERT_FALSE(no_game);
  EXPECT_EQ(no_game.error().first, records::EngineFailureKind::Internal);
  EXPECT_EQ(no_game.error().second, "no main, mainta, or maintt data directory found in " + empty);
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(gate.holder.load(), EngineInstall::None);

  // The base game with Breakthrough asks for that set's package.
  temp.folder("bt/main");
  temp.folder("bt/maintt");
  processes.names.clear();
  // The request itself is what matters here, so a 404 will do. The facts for this set fit no
  // package made in these tests, and a full download could not succeed.
  reply = [] { return fakes::ContentFake::Reply::text("gone", 404); };
  ASSERT_FALSE(install(packages, (temp / "bt").string()));
  EXPECT_EQ(host.requests().back().target, package_path + "mohreborn_aa_bt.zip");
}

TEST(RebornFailure, KindAndTextOfTheCoreError) {
  // Set up by hand with just the kind and the status number, which has to give the same text and
  // kind as the 404 case above, here without a request.
  rb::RebornError status{.kind = rb::RebornError::Kind::HttpStatus, .number = 404};
  EXPECT_EQ(reborn_failure(status),
            (RebornInstallFailure{records::EngineFailureKind::Unreachable, "Reborn download returned HTTP 404"}));
}

}  // namespace
}  // namespace app::engines::reborn
