/*
 * Checks how the program names in a process list become three answers: which of the game's own
 * programs are up, which kinds of OpenMoHAA process are up, and whether a game client is up. Most
 * tests feed a fake list with fixed names through all three functions; the last one starts real
 * processes and reads the machine's own list. A list that cannot be read must stay distinct from
 * one with no matches, and the tests hold both ends of that rule.
 */
#include "platform/engine/running_check.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host/process_launcher.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using Verdict = RunningPrograms::Verdict;
using Names = std::vector<std::string>;

// Gives back the same result at every call, so one list can serve the three functions in turn.
class FakeProcessList final : public host::ProcessList {
 public:
  explicit FakeProcessList(records::Result<Names, host::ProcessListError> names) : names_(std::move(names)) {}
  records::Result<Names, host::ProcessListError> program_names() override { return names_; }

 private:
  records::Result<Names, host::ProcessListError> names_;
};

const auto on_linux = host::linux_profile({"x86_64", {}, "/usr/bin/wine"});
const auto on_windows = host::windows_profile(std::nullopt);

// Matching ignores case and reports a program once under the first spelling seen: "MOHAA.exe" and
// "mohaa.exe" yield just "MOHAA.exe". Two launcher names likewise yield one Launcher entry. A
// dedicated server alone counts as activity but not as a client.
TEST(RunningCheck, Verdicts) {
  const struct {
    Names names;
    const host::HostProfile* profile;
    RunningPrograms running;
    std::vector<OpenMohaaProcess> activity;
    bool client;
  } cases[] = {
      {{"bash", "MOHAA.exe", "Xorg"}, &on_linux, {Verdict::Running, {"MOHAA.exe"}}, {}, true},
      {{"MOHAA.exe", "mohaa.exe", "MOH_SPEARHEAD.EXE"},
       &on_linux,
       {Verdict::Running, {"MOHAA.exe", "MOH_SPEARHEAD.EXE"}},
       {},
       true},
      {{"omohaaded"}, &on_linux, {Verdict::Clear, {}}, {OpenMohaaProcess::DedicatedServer}, false},
      {{"launch_openmohaa_base", "OpenMoHAA", "launch_openmohaa_spearhead"},
       &on_linux,
       {Verdict::Clear, {}},
       {OpenMohaaProcess::Launcher, OpenMohaaProcess::Game},
       true},
      {{"bash", "sleep"}, &on_linux, {Verdict::Clear, {}}, {}, false},
      {{}, &on_linux, {Verdict::Clear, {}}, {}, false},
      // The Windows profile knows the same programs by their Windows names.
      {{"omohaaded.exe", "openmohaa.exe"},
       &on_windows,
       {Verdict::Clear, {}},
       {OpenMohaaProcess::DedicatedServer, OpenMohaaProcess::Game},
       true},
      {{"openmohaa"}, &on_windows, {Verdict::Clear, {}}, {}, false},
  };
  for (const auto& c : cases) {
    FakeProcessList list(c.names);
    EXPECT_EQ(running_game_programs(list, *c.profile), c.running) << ::testing::PrintToString(c.names);
    EXPECT_EQ(openmohaa_activity(list, *c.profile), c.activity) << ::testing::PrintToString(c.names);
    EXPECT_EQ(game_client_running_check(list, *c.profile), c.client) << ::testing::PrintToString(c.names);
  }
}

TEST(RunningCheck, AnUnreadableListCannotTell) {
  FakeProcessList list(records::Err{host::ProcessListError::Unreadable});
  // Failed is kept apart from Clear, so an unreadable list is not taken for proof that no game
  // runs.
  EXPECT_EQ(running_game_programs(list, on_linux).verdict, Verdict::Failed);
  EXPECT_FALSE(openmohaa_activity(list, on_linux));
  EXPECT_FALSE(game_client_running_check(list, on_linux));
  EXPECT_EQ(activity_from(openmohaa_activity(list, on_linux)).state, ActivityState::Unknown);
}

TEST(RunningCheck, ActivityForms) {
  // An empty list that was read does prove that nothing runs, unlike the failed read above, which
  // gives Unknown.
  EXPECT_EQ(wire_name(activity_from(std::vector<OpenMohaaProcess>{}).state), "confirmed_stopped");
  const auto running = activity_from(std::vector{OpenMohaaProcess::Launcher});
  EXPECT_EQ(wire_name(running.state), "running");
  EXPECT_EQ(wire_name(running.running.at(0)), "launcher");
  EXPECT_EQ(wire_name(ActivityState::Unknown), "unknown");
  EXPECT_EQ(wire_name(OpenMohaaProcess::DedicatedServer), "dedicated_server");
}

// Copies of `sleep` under the game's program names, started for real and
// found in this machine's process table.
TEST(RunningCheck, FindsRealProcessesByTheirProgramNames) {
  fakes::TempFolder tmp;
  host::SystemLauncher launcher(std::nullopt);
  std::vector<std::unique_ptr<host::ChildProcess>> children;
  // The last name has 29 characters, while Linux keeps only 15 bytes of a process's short name, so
  // this one also shows that long names are recognised.
  for (const char* name : {"MOHAA.exe", "openmohaa", "launch_openmohaa_breakthrough"}) {
    const auto copy = tmp / name;
    std::filesystem::copy_file("/bin/sleep", copy);
    ::chmod(copy.c_str(), 0755);
    // The argument makes each copy sleep for 30 seconds, long enough to be found, and it ends by
    // itself if the test stops early.
    auto child = launcher.start({copy, {"30"}, std::nullopt});
    ASSERT_TRUE(child) << name;
    children.push_back(std::move(*child));
  }
  host::ProcProcessList list;
  const auto running = running_game_programs(list, on_linux);
  EXPECT_EQ(running.verdict, Verdict::Running);
  // Looks for the name instead of comparing whole lists, because the machine may be running other
  // matching programs.
  EXPECT_NE(std::find(running.names.begin(), running.names.end(), "MOHAA.exe"), running.names.end());
  const auto activity = openmohaa_activity(list, on_linux);
  ASSERT_TRUE(activity);
  EXPECT_NE(std::find(activity->begin(), activity->end(), OpenMohaaProcess::Game), activity->end());
  EXPECT_NE(std::find(activity->begin(), activity->end(), OpenMohaaProcess::Launcher), activity->end());
  EXPECT_EQ(game_client_running_check(list, on_linux), true);

  for (auto& child : children) {
    child->terminate();
    // The wait is bounded, so a child that will not end fails the test instead of hanging it.
    EXPECT_TRUE(child->wait_for(std::chrono::seconds(10)));
  }
}

}  // namespace
}  // namespace platform::engine
