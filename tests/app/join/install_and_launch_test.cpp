/*
 * Runs the complete join coroutine against a temporary game folder and scripted steps, and checks
 * what it returns, launches and reports. A join finds its server row, uses a cached preview or
 * builds one, installs catalogue candidates, assesses the folder again and launches. A gate that
 * stops the join gives a JoinFailure, while a refusal after the assessment comes back as a normal
 * JoinResult with a Refused outcome. Either way JoinFailed is the last event and no hold is left
 * on the server list.
 */
#include "app/join/install_and_launch.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::join {
namespace {

using records::EngineChoice;
using records::JoinFailureReason;
using records::TargetGame;
using Outcome = records::CatalogueOutcome;
namespace event = records::telemetry_event;

constexpr const char* address = "127.0.0.1:12203";

records::CatalogueCandidate candidate(std::uint64_t id) {
  records::CatalogueCandidate c;
  c.id = id;
  return c;
}
records::CatalogueResolution resolution(std::string map, Outcome outcome) {
  // The key is dereferenced at once, so tests must pass map names that can be normalised.
  return {{map, *core::mapindex::normalize_map_key(map)}, 1, std::move(outcome)};
}

// A game folder of the open-source engine holding dm/mohdm1, a live list
// with its server, and every outside step replaced by a recording fake.
class InstallAndLaunch : public ::testing::Test {
 public:
  void SetUp() override {
    game.write("openmohaa", "#!/bin/sh\n");
    // bsp(1) gives this map checksum 1, which comes back in the JSON of the compatible join.
    game.write("main/pak0.pk3dir/maps/dm/mohdm1.bsp", session_tests::bsp(1));
    row.endpoint = {{{127, 0, 0, 1}}, 12300};
    row.game_port = 12203;
    row.hostname = "Fixture";
    row.rotation = {"dm/mohdm1"};
    row.current_map = "dm/mohdm1";
    put_row();

    preview.address = address;
    preview.server = row;
    preview.engine = EngineChoice::Openmohaa;
    target = platform::engine::InstallTarget{game / "main", false};
    launched = 4242U;
  }

  void put_row() {
    // A row enters the list by beginning a sweep and committing it with the returned ticket. Tests
    // that change row call this again and also copy row into preview.server; otherwise the list
    // and the preview would describe different servers.
    auto ticket = servers::begin_sweep(listing, TargetGame::AlliedAssault);
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(servers::commit_sweep_rows(listing, *ticket, {row}, true));
  }

  // The closures capture this and read the fixture's fields when they are called, not when steps()
  // runs, so a test may arrange answers up to the moment it calls join. Scripted answers go in
  // through fields such as target and launched; what the join did comes out through launches,
  // events and installed_into.
  JoinSteps steps() {
    JoinSteps s;
    s.profile = profile;
    s.reborn = reborn;
    s.build_preview = [this](
                          const records::Session&,
                          const records::Server& held) -> asio::awaitable<records::Result<JoinPreview, std::string>> {
      ++built;
      EXPECT_EQ(held.hostname, "Fixture");
      // Setting preview_answer to false requires a text in preview_error, because it is
      // dereferenced here.
      co_return preview_answer ? records::Result<JoinPreview, std::string>(preview)
                               : records::Result<JoinPreview, std::string>(records::Err{*preview_error});
    };
    s.lookup_trovanex = [this](std::vector<std::filesystem::path> folders,
                               const records::Server&) -> asio::awaitable<std::optional<TrovanexPreview>> {
      // A join that looks for the server's files in a folder other than main fails here, in
      // whichever test it happens.
      EXPECT_EQ(folders, std::vector<std::filesystem::path>{game / "main"});
      co_return list;
    };
    s.content_target = [this](const records::Session&) { return target; };
    s.install_candidates =
        [this](const std::filesystem::path& folder, const records::CatalogueResolutionPass&,
               const std::set<std::uint64_t>& selection,
               const records::Server&) -> asio::awaitable<records::Result<CandidateInstall, content::ContentFailure>> {
      installed_into = folder;
      selected = selection;
      if (!install_failure) {
        // The files appear only when the install succeeds, so the assessment that follows sees
        // real changes on disk and not just the returned CandidateInstall.
        for (const auto& file : writes) game.write(file, session_tests::bsp(2));
      }
      co_return install_failure
          ? records::Result<CandidateInstall, content::ContentFailure>(records::Err{*install_failure})
          : records::Result<CandidateInstall, content::ContentFailure>(install);
    };
    s.launch = [this](const records::Session&, const core::ServerEndpoint& address,
                      std::string_view hostname) -> records::Result<std::uint32_t, launch::LaunchRefusal> {
      launches.push_back(address.to_string() + " " + std::string(hostname));
      return launched;
    };
    s.capture = [this](records::TelemetryEvent e) { events.push_back(std::move(e)); };
    return s;
  }

  // io.run drives the coroutine on this thread until no work is left, and the future is read after
  // that; calling get first would block for ever. An exception thrown inside the join is rethrown
  // by get. The steps are kept in the local s so that the closures outlive the coroutine that
  // calls them.
  records::Result<JoinResult, JoinFailure> join(JoinRequest request) {
    auto s = steps();
    asio::io_context io;
    auto future = asio::co_spawn(io, install_and_launch(std::move(request), cache, listing, s), asio::use_future);
    io.run();
    return future.get();
  }
  JoinRequest request(std::vector<std::uint64_t> ids = {}, bool accept = false) const {
    return {session, address, std::move(ids), accept, records::JoinSource::ServerList};
  }

  // A join must give back the hold on its row, so tests expect 0 here. If the list cannot be
  // locked, 99 makes that expectation fail instead of passing by accident.
  std::size_t holds() {
    auto locked = servers::lock_server_list(listing);
    return locked ? locked->list().holds.size() : 99;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.emplace_back(records::event_name(e));
    return out;
  }
  // Looks at the last event alone, so a value also proves that nothing was reported after the
  // failure. No events, or a different last event, gives nullopt.
  std::optional<JoinFailureReason> failed_reason() const {
    const auto* failed = events.empty() ? nullptr : std::get_if<event::JoinFailed>(&events.back());
    return failed ? std::optional(failed->reason) : std::nullopt;
  }

  fakes::TempFolder game;
  std::shared_ptr<const host::HostProfile> profile = std::make_shared<const host::HostProfile>(
      host::linux_profile({"x86_64", [](std::string_view) { return std::optional<std::string>(); }, std::nullopt}));
  std::shared_ptr<const core::platform::reborn::RebornPackages> reborn =
      std::make_shared<const core::platform::reborn::RebornPackages>(session_tests::reborn_packages());
  records::Session session{game.path().string(), EngineChoice::Openmohaa, TargetGame::AlliedAssault};
  records::Server row;
  servers::ServerListState listing;
  JoinCache cache;

  JoinPreview preview;
  bool preview_answer = true;
  std::optional<std::string> preview_error;
  // Left empty, the lookup answers that there is no list, and server files do not hold up the
  // join.
  std::optional<TrovanexPreview> list;
  // This and launched start as errors; SetUp gives them their usual values, the main folder and
  // process id 4242.
  records::Result<platform::engine::InstallTarget, std::string> target{records::Err{std::string()}};
  CandidateInstall install;
  std::vector<std::string> writes;  // what the fake installer puts into the game folder
  std::optional<content::ContentFailure> install_failure;
  records::Result<std::uint32_t, launch::LaunchRefusal> launched{records::Err{launch::LaunchRefusal{}}};

  // Counts previews built afresh, so 0 after a join shows that the cached one was used.
  int built = 0;
  std::optional<std::filesystem::path> installed_into;
  std::set<std::uint64_t> selected;
  std::vector<std::string> launches;
  std::vector<records::TelemetryEvent> events;
};

TEST_F(InstallAndLaunch, EachGateRejectsWithItsSentenceAndGivesTheRowBack) {
  // An exact match counts without being picked, and the requests below select only id 7, so the
  // cases that use this pass have something to install.
  const records::CatalogueResolutionPass exact_pass{
      {resolution("dm/mohdm2", Outcome{Outcome::Exact{candidate(1), {}}})}, {}};
  const struct {
    const char* name;
    std::function<void(InstallAndLaunch&, JoinRequest&)> arrange;
    std::string message_start;
    JoinFailureReason reason;
  } cases[] = {
      {"not in the list", [](auto&, JoinRequest& r) { r.address = "127.0.0.1:9999"; }, std::string(servers::row_gone),
       JoinFailureReason::ServerGone},
      {"not an address", [](auto&, JoinRequest& r) { r.address = "nope"; },
       "Quillmar could not read the address nope: ", JoinFailureReason::ServerGone},
      {"fresh preview fails",
       [](InstallAndLaunch& t, JoinRequest&) {
         t.preview_answer = false;
         t.preview_error = "the map catalogue did not answer in time";
       },
       "the map catalogue did not answer in time", JoinFailureReason::Unknown},
      {"game folder gone", [](InstallAndLaunch& t, JoinRequest& r) { r.session.path = (t.game / "gone").string(); },
       "install path is not a directory: ", JoinFailureReason::GameInstallMissing},
      // A session that went on without its program names it and where to set it up.
      {"the program is not in the folder",
       [](InstallAndLaunch& t, JoinRequest&) { std::filesystem::remove(t.game / "openmohaa"); },
       "OpenMoHAA is not installed in this game folder, so the game cannot start. Install it with \u201CChange "
       "folder or engine\u2026\u201D in the title bar's game menu; its download needs the network.",
       JoinFailureReason::EngineMissing},
      {"server files pending",
       [](InstallAndLaunch& t, JoinRequest& r) {
         t.list = TrovanexPreview{"http://x/list.txt", {}, 1, std::nullopt};
         // Consent does not lift this gate: the join is stopped although accept_incomplete is
         // true.
         r.accept_incomplete = true;
       },
       std::string(server_files_pending), JoinFailureReason::ServerFilesPending},
      {"server list unreadable",
       [](InstallAndLaunch& t, JoinRequest&) {
         // The count is 0 here, so the lookup's error text alone stops the join. The user gets the
         // same sentence as for pending files, not the HTTP text.
         t.list = TrovanexPreview{"http://x/list.txt", {}, 0, "Trovanex HTTP request failed"};
       },
       std::string(server_files_pending), JoinFailureReason::ServerFilesPending},
      {"no writable folder",
       [&exact_pass](InstallAndLaunch& t, JoinRequest&) {
         t.preview.catalogue = exact_pass;
         t.target = records::Err{std::string("this operating system's OpenMoHAA home directory is unavailable")};
       },
       "this operating system's OpenMoHAA home directory is unavailable", JoinFailureReason::NoWritableFolder},
      {"installs fail as a whole",
       [&exact_pass](InstallAndLaunch& t, JoinRequest&) {
         t.preview.catalogue = exact_pass;
         t.install_failure =
             content::ContentFailure{"could not create a staging folder", content::MapFailureStage::Setup,
                                     content::MapDownloadError::FileSystem};
       },
       "could not create a staging folder", JoinFailureReason::DownloadFailed},
      {"launch fails",
       [](InstallAndLaunch& t, JoinRequest&) {
         t.launched = records::Err{launch::LaunchRefusal{"client program is empty", JoinFailureReason::LaunchFailed}};
       },
       "client program is empty", JoinFailureReason::LaunchFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallAndLaunch& t = *this;
    // The cases share one fixture, so whatever an earlier case arranged is undone first. The
    // engine program is written back after the case that deletes it, and the events of the
    // previous join are dropped so that front and back belong to this one.
    t.events.clear();
    t.preview = {};
    t.preview.address = address;
    t.preview.server = t.row;
    t.preview_answer = true;
    t.list.reset();
    t.target = platform::engine::InstallTarget{t.game / "main", false};
    t.install_failure.reset();
    t.launched = 4242U;
    t.game.write("openmohaa", "#!/bin/sh\n");
    // The same id goes in twice so that the install case can show the selection collapsing to one
    // entry.
    auto r = request({7, 7});
    c.arrange(t, r);
    auto answer = join(r);
    ASSERT_FALSE(answer);
    // rfind from position 0 can match only at the very front, which makes this a prefix test. Some
    // messages go on with a path or an explanation that the table leaves out.
    EXPECT_EQ(answer.error().message.rfind(c.message_start, 0), 0U) << answer.error().message;
    EXPECT_EQ(answer.error().reason, c.reason);
    EXPECT_EQ(names().front(), "join_clicked");
    EXPECT_EQ(failed_reason(), c.reason);
    EXPECT_EQ(holds(), 0U);
    // MapDownloadFailed comes just before the closing JoinFailed, hence the second event from the
    // end.
    if (c.reason == JoinFailureReason::DownloadFailed) {
      // Counted as the selection: 7 once.
      const auto* failed = std::get_if<event::MapDownloadFailed>(&events.at(events.size() - 2));
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->failed, 1U);
      EXPECT_EQ(failed->stage, records::MapFailureStage::Setup);
      EXPECT_EQ(failed->error, records::MapDownloadError::FileSystem);
    }
  }
}

TEST_F(InstallAndLaunch, ACompatibleServerLaunchesWithNothingInstalled) {
  cache_preview(cache, session, preview);
  auto answer = join(request({}, false));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(built, 0) << "the cached preview is used";
  EXPECT_FALSE(take_cached_preview(cache, session, address)) << "and taken";
  // With nothing to install, no target folder is reported and game_directory is null; the next
  // test, which installs, gets main there. The whole text is compared, so a renamed or reordered
  // field fails too.
  EXPECT_EQ(join_result_to_json(*answer).value(),
            R"({"assessment":{"state":{"state":"compatible"},"preflight":{"verdict":{"verdict":"compatible"},)"
            R"("maps":[{"map":"dm/mohdm1","status":{"status":"present","checksum":1,"checksum_checked":false}}]},)"
            R"("current_map":{"readiness":"playable"}},)"
            R"("installed":[],"install_directories":[],"failures":[],"game_directory":null,"used_home_fallback":false,)"
            R"("engine":"openmohaa","game":"allied_assault","outcome":{"launch":"launched","process_id":4242}})");
  EXPECT_EQ(launches, std::vector<std::string>{"127.0.0.1:12203 Fixture"});
  EXPECT_EQ(names(), (std::vector<std::string>{"join_clicked", "game_launched"}));
  EXPECT_FALSE(installed_into);
  EXPECT_EQ(holds(), 0U);
}

TEST_F(InstallAndLaunch, ChosenCandidatesAreInstalledThenTheServerIsAssessedAgain) {
  // Only dm/mohdm1 is on disk, so the current map dm/mohdm2 is missing until the install step has
  // run.
  row.rotation = {"dm/mohdm1", "dm/mohdm2", "dm/other"};
  row.current_map = "dm/mohdm2";
  put_row();
  preview.server = row;
  preview.catalogue = records::CatalogueResolutionPass{
      {resolution("dm/mohdm2", Outcome{Outcome::Exact{candidate(1), {}}}),
       resolution("dm/other", Outcome{Outcome::ChoiceRequired{{candidate(5), candidate(6)}}})},
      {}};
  // These files are what makes the second assessment Compatible. The .pk3 paths in
  // install.installed are just reported back and do not exist on disk, so without the writes the
  // current map would still be missing.
  writes = {"main/got2.pk3dir/maps/dm/mohdm2.bsp", "main/other.pk3dir/maps/dm/other.bsp"};
  install.installed = {game / "main/got2.pk3", game / "main/other.pk3"};
  // A map whose look-up failed in the preview is listed, not counted as a download failure.
  install.failures = {{"dm/gone", "the map catalogue did not answer in time", content::MapFailureStage::Lookup,
                       content::MapDownloadError::Timeout}};

  // 6 is given twice and 99 matches no candidate. The set handed to the installer is {6, 99}, so
  // the started event counts 2; the exact match with id 1 is not in that number.
  auto answer = join(request({6, 6, 99}));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(installed_into, game / "main");
  EXPECT_EQ(selected, (std::set<std::uint64_t>{6, 99}));
  EXPECT_TRUE(std::holds_alternative<records::MapCompatibility::Compatible>(answer->assessment.state.state));
  EXPECT_EQ(answer->installed, install.installed);
  // Both packages lie in main, which is therefore listed once.
  EXPECT_EQ(answer->install_directories, std::vector<std::filesystem::path>{game / "main"});
  EXPECT_EQ(answer->game_directory, game / "main");
  ASSERT_EQ(answer->failures.size(), 1U);
  EXPECT_EQ(answer->failures[0].map, "dm/gone");
  EXPECT_TRUE(std::holds_alternative<LaunchOutcome::Launched>(answer->outcome.outcome));
  EXPECT_EQ(names(), (std::vector<std::string>{"join_clicked", "map_download_started", "map_download_completed",
                                               "game_launched"}));
  EXPECT_EQ(std::get<event::MapDownloadStarted>(events[1]).count, 2U);
  EXPECT_EQ(std::get<event::MapDownloadCompleted>(events[2]).installed, 2U);
  EXPECT_EQ(holds(), 0U);
}

TEST_F(InstallAndLaunch, ACandidateThatFailsIsReportedAndTheJoinGoesOn) {
  row.rotation = {"dm/mohdm1", "dm/mohdm2"};
  put_row();
  preview.server = row;
  preview.catalogue =
      records::CatalogueResolutionPass{{resolution("dm/mohdm2", Outcome{Outcome::Exact{candidate(1), {}}})}, {}};
  install.failures = {{"dm/mohdm2", "no candidate archive contains dm/mohdm2 with published checksum 5",
                       content::MapFailureStage::Mismatch, content::MapDownloadError::WrongMap}};

  // The current map is on disk: with consent the join goes on, without it is refused.
  for (bool accept : {false, true}) {
    // Both joins append to the same vector, and fixed positions are read below.
    events.clear();
    auto answer = join(request({}, accept));
    ASSERT_TRUE(answer) << answer.error().message;
    // The order is join_clicked, map_download_started, then this failure. A failed candidate
    // leaves the answer a success, unlike an installer that returns an error as a whole, which
    // ends the join.
    const auto* failed = std::get_if<event::MapDownloadFailed>(&events[2]);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failed, 1U);
    EXPECT_EQ(failed->stage, records::MapFailureStage::Mismatch);
    EXPECT_EQ(failed->error, records::MapDownloadError::WrongMap);
    EXPECT_EQ(std::get<event::MapDownloadStarted>(events[1]).count, 0U) << "exact outcomes are not counted";
    if (accept) {
      EXPECT_TRUE(std::holds_alternative<LaunchOutcome::Launched>(answer->outcome.outcome));
    } else {
      // The refusal sits inside a successful answer, so the caller still receives the assessment
      // and the list of failures.
      EXPECT_EQ(std::get<LaunchOutcome::Refused>(answer->outcome.outcome).reason, unconfirmed);
      EXPECT_EQ(failed_reason(), JoinFailureReason::Unconfirmed);
    }
    EXPECT_EQ(holds(), 0U);
  }
}

TEST_F(InstallAndLaunch, RefusedOutcomesResolveWithTheirSentence) {
  // refused and reported go together, and nullopt in both means that a launch is expected. Consent
  // settles a doubt, such as an empty rotation, but not a current map that is absent from disk:
  // dm/absent is refused although accept is true.
  const struct {
    const char* name;
    std::vector<std::string> rotation;
    std::optional<std::string> current;
    bool accept;
    std::optional<std::string> refused;
    std::optional<JoinFailureReason> reported;
  } cases[] = {
      {"current map missing, even with consent",
       {"dm/mohdm1", "dm/absent"},
       "dm/absent",
       true,
       std::string(current_map_missing_text),
       JoinFailureReason::CurrentMapMissing},
      {"no rotation, no consent", {}, "dm/mohdm1", false, std::string(unconfirmed), JoinFailureReason::Unconfirmed},
      {"no rotation, with consent", {}, "dm/mohdm1", true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    row.rotation = c.rotation;
    row.current_map = c.current;
    put_row();
    preview.server = row;
    events.clear();
    launches.clear();
    auto answer = join(request({}, c.accept));
    ASSERT_TRUE(answer) << answer.error().message;
    if (c.refused) {
      EXPECT_EQ(std::get<LaunchOutcome::Refused>(answer->outcome.outcome).reason, *c.refused);
      EXPECT_TRUE(launches.empty());
      EXPECT_EQ(failed_reason(), c.reported);
    } else {
      EXPECT_EQ(launches.size(), 1U);
      EXPECT_EQ(names().back(), "game_launched");
    }
    EXPECT_EQ(holds(), 0U);
  }
}

TEST_F(InstallAndLaunch, APreviewCachedForAnotherEngineStaysAndATakenOneIsGoneAfterAFailure) {
  // The two sessions differ in engine alone. That is enough for the join to miss the cache, build
  // its own preview and leave the stored one untouched.
  records::Session original = session;
  original.engine = EngineChoice::Original;
  cache_preview(cache, original, preview);
  ASSERT_TRUE(join(request()));
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(take_cached_preview(cache, original, address)) << "still there";

  cache_preview(cache, session, preview);
  // Pending server files stop this join after it has taken the preview. built staying at 1 shows
  // that the cached preview was used, and the empty slot afterwards means that a retry has to
  // build a fresh one.
  list = TrovanexPreview{"http://x/list.txt", {}, 2, std::nullopt};
  ASSERT_FALSE(join(request()));
  EXPECT_EQ(built, 1);
  EXPECT_FALSE(take_cached_preview(cache, session, address));
}

}  // namespace
}  // namespace app::join
