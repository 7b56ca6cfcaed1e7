/*
 * Runs launch_client on temporary game folders and checks what it starts, what it refuses and what
 * it leaves untouched. A session, a server endpoint and a set of services go in, and each Harness
 * replaces the presence, process list, clocks and thread start among those services with recorders
 * or fixed answers. A launch that succeeds puts the session's engine in place, starts one program,
 * shows one play and hands over one watch; a refused one shows no play. Several tests compare
 * recorded launches, while the last runs real shell scripts and then the watch itself.
 */
#include "app/join/launch/launch_client.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/join/missing_program.hpp"
#include "platform/engine/state_file.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::join::launch {
namespace {

using records::EngineChoice;
using records::JoinFailureReason;
using records::TargetGame;

// Records what it was asked to start and answers a made-up child.
class RecordingLauncher final : public host::ProcessLauncher {
 public:
  records::Result<std::unique_ptr<host::ChildProcess>, host::SpawnError> start(
      const host::LaunchSpec& details) override {
    // Kept as a copy, so program, arguments and working folder can still be compared after
    // launch_client has returned.
    starts.push_back(details);
    // Not a child of this process: nothing is ever waited for or signalled.
    return std::make_unique<host::ChildProcess>(0);
  }
  std::vector<host::LaunchSpec> starts;
};

class NamesList final : public host::ProcessList {
 public:
  // Gives out a copy of the list, so a test can change the names between two launches and the next
  // launch sees the new ones.
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override { return names; }
  // Holds no game program, so by default the check for running games does not stop a launch.
  std::vector<std::string> names{"bash"};
};

// Passing nullopt gives a machine without Wine, on which the original Windows programs are refused
// as a missing engine. The lambda answers nullopt whatever name it is asked for.
host::HostProfile linux_with_wine(std::optional<std::filesystem::path> wine = "/usr/bin/wine") {
  return host::linux_profile({"x86_64", [](std::string_view) { return std::optional<std::string>(); }, wine});
}

// The callbacks capture this, so a Harness has to stay where it was built and outlive both the
// launch and any watch kept in threads. A copy would still write into the vectors of the first
// one.
struct Harness {
  std::shared_ptr<host::ProcessLauncher> launcher;
  std::vector<presence::Playing> plays;
  std::vector<std::function<void()>> threads;  // watches handed over, not run
  std::vector<records::TelemetryEvent> events;
  LaunchServices services;

  // A test that brings its own profile also builds its SystemLauncher from that profile's
  // windows_runner, so the launcher and the services agree on whether Wine is there.
  explicit Harness(std::shared_ptr<host::ProcessLauncher> l, host::HostProfile profile = linux_with_wine())
      : launcher(std::move(l)) {
    services.profile = std::make_shared<const host::HostProfile>(std::move(profile));
    services.reborn = std::make_shared<const core::platform::reborn::RebornPackages>(session_tests::reborn_packages());
    services.launcher = launcher;
    // The size is read after the push, so plays are numbered from 1: the first gets 1, the second
    // 2.
    services.start_playing = [this](presence::Playing p) {
      plays.push_back(p);
      return std::optional<std::uint64_t>(plays.size());
    };
    services.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); };
    services.watch.processes = std::make_shared<NamesList>();
    // The watch's clock stands still at 5 seconds and its sleep returns at once. A watch run by a
    // test therefore costs no real waiting between its checks, and no time passes for it however
    // often it sleeps.
    services.watch.clock = [] { return std::chrono::steady_clock::time_point(std::chrono::seconds(5)); };
    services.watch.sleep = [](std::chrono::seconds) {};
    services.watch.capture = [this](records::TelemetryEvent e) { events.push_back(std::move(e)); };
    // Reports success as if a thread had started but only stores the work. The test decides
    // whether and when it runs, so events stays empty until then.
    services.start_thread = [this](std::function<void()> work) {
      threads.push_back(std::move(work));
      return true;
    };
  }
};

// From a block reserved for documentation. The tests only compare its text in the arguments, where
// address and port are joined by a colon.
const core::ServerEndpoint server{{203, 0, 113, 7}, 12203};

TEST(LaunchRequest, ChecksAndTexts) {
  const struct {
    std::string fs_game;
    std::string program;
    std::optional<std::string> refused;
  } cases[] = {
      {"", "/g/openmohaa", std::nullopt},
      {"mymod", "/g/openmohaa", std::nullopt},
      {"", "", "client program is empty"},
      {".", "/g/x", R"(invalid fs_game value ".")"},
      {"..", "/g/x", R"(invalid fs_game value "..")"},
      {"a/b", "/g/x", R"(invalid fs_game value "a/b")"},
      {"a\\b", "/g/x", R"(invalid fs_game value "a\\b")"},
      {"x\"y", "/g/x", R"(invalid fs_game value "x\"y")"},
      {"+connect", "/g/x", R"(invalid fs_game value "+connect")"},
      {"a;b", "/g/x", R"(invalid fs_game value "a;b")"},
      {"a\nb\t\x1b", "/g/x", R"(invalid fs_game value "a\nb\t\u{1b}")"},
      {"a\xc2\x85", "/g/x", R"(invalid fs_game value "a\u{85}")"},
      {"\x7f", "/g/x", R"(invalid fs_game value "\u{7f}")"},
      // The fs_game value is checked before the program.
      {"a;b", "", R"(invalid fs_game value "a;b")"},
  };
  for (const auto& c : cases) {
    auto request = make_launch_request(c.program, c.fs_game, server, TargetGame::AlliedAssault);
    if (!c.refused) {
      ASSERT_TRUE(request) << c.fs_game;
      // An accepted value has to reach the request unchanged.
      EXPECT_EQ(request->fs_game, c.fs_game);
      continue;
    }
    ASSERT_FALSE(request) << c.fs_game;
    // Whether the fs_game value or the program was at fault shows only in the message; the reason
    // is LaunchFailed for both.
    const auto refusal = refusal_from_request_error(request.error());
    EXPECT_EQ(refusal.message, *c.refused);
    EXPECT_EQ(refusal.reason, JoinFailureReason::LaunchFailed);
  }
}

// Each test gets its own folder, filled anew, so a test may overwrite or remove programs without
// disturbing the others.
class LaunchClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two things are absent here and other tests depend on it: there is no moh_spearhead.exe, and
    // openmohaa has no execute permission. Giving either one here would turn an expected refusal
    // into a launch.
    game.write("MOHAA.exe", "MZ retail program");
    game.write("moh_breakthrough.exe", "MZ breakthrough program");
    game.write("openmohaa", "#!/bin/sh\n");
    game.write("main/pak0.pk3dir/maps/dm/mohdm1.bsp", session_tests::bsp(1));
    game.write("mainta/pak1.pk3dir/maps/dm/x.bsp", session_tests::bsp(2));
    game.write("maintt/pak1.pk3dir/maps/dm/y.bsp", session_tests::bsp(3));
  }
  // The parameter is called game_of because game is already the folder.
  records::Session session(EngineChoice engine, TargetGame game_of) const {
    return {game.path().string(), engine, game_of};
  }
  fakes::TempFolder game;
};

TEST_F(LaunchClient, StartsTheEnginesProgramWithTheConnectArgumentsInItsFolder) {
  // The openmohaa program serves all three games, so it is told which one by com_target_game: 1
  // for Spearhead here, 0 for AlliedAssault in the last test. The original engine has one program
  // for each game, so the choice lies in the file name and that argument is left out.
  const struct {
    EngineChoice engine;
    TargetGame game;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {EngineChoice::Openmohaa,
       TargetGame::Spearhead,
       "openmohaa",
       {"+set", "com_target_game", "1", "+set", "fs_game", "", "+set", "ui_console", "1", "+set", "cl_playintro", "0",
        "+connect", "203.0.113.7:12203"}},
      {EngineChoice::Original,
       TargetGame::Breakthrough,
       "moh_breakthrough.exe",
       {"+set", "fs_game", "", "+set", "ui_console", "1", "+set", "cl_playintro", "0", "+connect",
        "203.0.113.7:12203"}},
      {EngineChoice::Original,
       TargetGame::AlliedAssault,
       "MOHAA.exe",
       {"+set", "fs_game", "", "+set", "ui_console", "1", "+set", "cl_playintro", "0", "+connect",
        "203.0.113.7:12203"}},
  };
  for (const auto& c : cases) {
    // A new launcher and Harness for each case keep the counts of 1 below from including earlier
    // launches.
    auto launcher = std::make_shared<RecordingLauncher>();
    Harness h(launcher);
    auto launched = launch_client(session(c.engine, c.game), server, "My Server", h.services);
    ASSERT_TRUE(launched) << launched.error().message;
    ASSERT_EQ(launcher->starts.size(), 1U);
    // For the original engine this is the Windows program itself, with no trace of Wine in the
    // program or its arguments. Wine is put in front later, by the SystemLauncher that was given
    // the runner.
    EXPECT_EQ(launcher->starts[0].program, game / c.program);
    EXPECT_EQ(launcher->starts[0].arguments, c.arguments);
    EXPECT_EQ(launcher->starts[0].working_directory, game.path());
    // The presence shows the play, and one watch is handed its own thread.
    ASSERT_EQ(h.plays.size(), 1U);
    EXPECT_EQ(h.plays[0].hostname, "My Server");
    EXPECT_EQ(h.plays[0].game, c.game);
    EXPECT_EQ(h.threads.size(), 1U);
  }
}

TEST_F(LaunchClient, RefusalsStartNothingAndTouchNoPresence) {
  // Only its path is used: "nowhere" is never created inside it, so the first case names a folder
  // that does not exist.
  fakes::TempFolder empty;
  const struct {
    records::Session session;
    host::HostProfile profile;
    std::string message_start;
    JoinFailureReason reason;
  } cases[] = {
      {{(empty / "nowhere").string(), EngineChoice::Openmohaa, TargetGame::AlliedAssault},
       linux_with_wine(),
       "install path is not a directory: ",
       JoinFailureReason::GameInstallMissing},
      // Without Wine the original programs cannot run here.
      {session(EngineChoice::Original, TargetGame::AlliedAssault), linux_with_wine(std::nullopt), "",
       JoinFailureReason::EngineMissing},
      // Spearhead's own program is not in the folder.
      {session(EngineChoice::Original, TargetGame::Spearhead), linux_with_wine(),
       "Spearhead cannot start because its game program was not found at " + (game / "moh_spearhead.exe").string(),
       JoinFailureReason::LaunchFailed},
      // The native program may not be run: the system's reason is told.
      {session(EngineChoice::Openmohaa, TargetGame::AlliedAssault), linux_with_wine(),
       "could not launch client " + (game / "openmohaa").string() + ": Permission denied",
       JoinFailureReason::LaunchFailed},
  };
  for (const auto& c : cases) {
    // The real launcher is needed for the last case, whose text comes from the operating system. A
    // file without any execute bit cannot be started on Linux, not even by root, so the result
    // does not depend on who runs the test.
    Harness h(std::make_shared<host::SystemLauncher>(c.profile.windows_runner), c.profile);
    auto refused = launch_client(c.session, server, "x", h.services);
    ASSERT_FALSE(refused) << c.message_start;
    EXPECT_EQ(refused.error().reason, c.reason) << refused.error().message;
    // Searching backwards from position 0 can match only at the very beginning, so this tests how
    // the message starts and leaves its tail open.
    EXPECT_EQ(refused.error().message.rfind(c.message_start, 0), 0U) << refused.error().message;
    EXPECT_FALSE(refused.error().message.empty());
    // The last case gets as far as the start itself and fails there, so presence and watch may be
    // touched only once a start has succeeded.
    EXPECT_TRUE(h.plays.empty());
    EXPECT_TRUE(h.threads.empty());
  }
}

TEST_F(LaunchClient, AnEngineRemovedAfterThePreviewIsMissing) {
  // SetUp wrote this program, so removing it gives the folder as it looks when the engine
  // disappears between preview and launch. The reason is EngineMissing, unlike the absent
  // Spearhead program above, which gives LaunchFailed.
  std::filesystem::remove(game / "openmohaa");
  Harness h(std::make_shared<RecordingLauncher>());
  auto refused = launch_client(session(EngineChoice::Openmohaa, TargetGame::AlliedAssault), server, "x", h.services);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, JoinFailureReason::EngineMissing);
  EXPECT_EQ(refused.error().message, missing_program_text(EngineChoice::Openmohaa));
  EXPECT_TRUE(h.plays.empty());
}

TEST(MissingProgram, NamesTheProgramAndWhereToSetItUp) {
  // Both messages send the player to this same place; only the advice before it depends on the
  // engine.
  const std::string where = "\u201CChange folder or engine\u2026\u201D in the title bar's game menu";
  EXPECT_EQ(missing_program_text(EngineChoice::Reborn),
            "Reborn is not installed in this game folder, so the game cannot start. Install it with " + where + ".");
  EXPECT_EQ(missing_program_text(EngineChoice::Original),
            "The original game's program is not in this game folder, so the game cannot start. Choose the folder "
            "that holds it, or another program, with " +
                where + ".");
}

// After a Reborn install that the player did not choose (the change
// dialog's Cancel), the session still says "original" while Reborn's
// programs are in the folder: the launch puts the original programs back
// before it starts the game, as the engine selection would.
TEST_F(LaunchClient, PutsTheSessionsEngineInPlaceFirst) {
  // Overwrites the retail program from SetUp, whose bytes now exist only in the stored copy below.
  // The different contents let the test tell which engine is in place.
  game.write("MOHAA.exe", "MZ reborn program");
  game.write(".quillmar-engines/original/MOHAA.exe", "MZ retail program");
  // Shared by both Harnesses, so its list counts starts over the whole test: still none after the
  // two refusals, then exactly one.
  auto launcher = std::make_shared<RecordingLauncher>();
  {
    Harness h(launcher);
    // While the game runs, or an engine install holds the gate, nothing
    // is changed and nothing starts.
    std::static_pointer_cast<NamesList>(h.services.watch.processes)->names = {"MOHAA.exe"};
    auto running = launch_client(session(EngineChoice::Original, TargetGame::AlliedAssault), server, "x", h.services);
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().reason, JoinFailureReason::LaunchFailed);
    EXPECT_EQ(running.error().message.rfind("close these game programs before changing engines: ", 0), 0U)
        << running.error().message;
    // Clears the first obstacle, so that the next refusal can come only from the install gate.
    std::static_pointer_cast<NamesList>(h.services.watch.processes)->names = {"bash"};
    h.services.engine_install_running = [] { return true; };
    auto gated = launch_client(session(EngineChoice::Original, TargetGame::AlliedAssault), server, "x", h.services);
    ASSERT_FALSE(gated);
    EXPECT_EQ(gated.error().message, "another engine install is already running");
    EXPECT_TRUE(launcher->starts.empty());
    EXPECT_TRUE(h.plays.empty());
    EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "MZ reborn program");
  }
  // A new Harness drops the gate set above and lists only "bash" again, so neither obstacle
  // remains.
  Harness h(launcher);
  auto launched = launch_client(session(EngineChoice::Original, TargetGame::AlliedAssault), server, "x", h.services);
  ASSERT_TRUE(launched) << launched.error().message;
  ASSERT_EQ(launcher->starts.size(), 1U);
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "MZ retail program");
  const auto state = platform::engine::read_engine_state(game.path());
  // The read can fail, and it can succeed without finding a state, so both layers are checked
  // before use. The test writes no state itself; the one found here was recorded by the launch.
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->selected, EngineChoice::Original);

  // OpenMoHAA lives beside the game's programs: nothing is switched for it.
  game.write("MOHAA.exe", "MZ reborn program");
  auto open = launch_client(session(EngineChoice::Openmohaa, TargetGame::AlliedAssault), server, "x", h.services);
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "MZ reborn program");
}

// The real start: a native "openmohaa" script and a Windows "MOHAA.exe"
// through a stand-in Wine, each recording its arguments and working folder.
TEST_F(LaunchClient, RealProgramsNativeAndThroughWine) {
  fakes::TempFolder bin;
  // Builds a script that writes its working folder, then its own path and each argument on a line
  // of its own. The brackets make an empty argument visible as []. The output path stands in
  // single quotes, so it must not contain one.
  const auto record = [](const std::filesystem::path& out) {
    return "#!/bin/sh\n{ pwd; for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + out.string() + "'\n";
  };
  const auto wine = bin.write("wine", record(bin / "wine.txt"));
  game.write("openmohaa", record(bin / "openmohaa.txt"));
  ::chmod(wine.c_str(), 0755);
  ::chmod((game / "openmohaa").c_str(), 0755);
  const auto profile = linux_with_wine(wine);

  for (auto engine : {EngineChoice::Openmohaa, EngineChoice::Original}) {
    Harness h(std::make_shared<host::SystemLauncher>(profile.windows_runner), profile);
    auto launched = launch_client(session(engine, TargetGame::AlliedAssault), server, "x", h.services);
    ASSERT_TRUE(launched) << launched.error().message;
    EXPECT_GT(*launched, 0U);
    // The watch runs here: it waits for the script, then finds no client.
    ASSERT_EQ(h.threads.size(), 1U);
    // Running the watch to its end also makes the output files complete before they are read
    // below, since it returns only after the script has finished.
    h.threads[0]();
    ASSERT_EQ(h.events.size(), 1U);
    EXPECT_EQ(records::event_name(h.events[0]), "game_exited");
  }
  // These arguments are the same for both engines; what differs comes before them.
  const std::string tail =
      "[+set]\n[fs_game]\n[]\n[+set]\n[ui_console]\n[1]\n[+set]\n[cl_playintro]\n[0]\n"
      "[+connect]\n[203.0.113.7:12203]\n";
  EXPECT_EQ(fakes::read_file(bin / "openmohaa.txt"), game.path().string() + "\n[" + (game / "openmohaa").string() +
                                                         "]\n[+set]\n[com_target_game]\n[0]\n" + tail);
  // Wine's own path comes first because it is the script that ran, and the full path of the game
  // program is its first argument. The content of MOHAA.exe is never executed here.
  EXPECT_EQ(fakes::read_file(bin / "wine.txt"),
            game.path().string() + "\n[" + wine.string() + "]\n[" + (game / "MOHAA.exe").string() + "]\n" + tail);
}

}  // namespace
}  // namespace app::join::launch
