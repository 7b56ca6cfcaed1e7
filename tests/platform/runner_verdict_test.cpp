#include "platform/engine/runner_verdict.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/small_file.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using namespace std::chrono_literals;

// A stand-in for Wine that counts its runs and ends as `body` says.
struct CountingWine {
  fakes::TempFolder folder;
  std::filesystem::path runs = folder / "runs";
  host::HostProfile profile;

  void write(const std::string& body) {
    // There before the first run: a script is known by whether the files it names are there.
    if (!std::filesystem::exists(runs)) std::ofstream{runs};
    const auto runner = folder.write("wine", "#!/bin/sh\necho run >>" + runs.string() + "\n" + body);
    ::chmod(runner.c_str(), 0755);
    profile.windows_runner = runner;
  }
  int count() const {
    std::ifstream in(runs);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  KnownRunner known(const std::filesystem::path& file, std::chrono::milliseconds bound = 5s) {
    host::SystemLauncher launcher(profile.windows_runner);
    return known_windows_runner(profile, launcher, file, bound);
  }
};

void set_modified(const std::filesystem::path& file, long seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// A verdict is kept per Wine build: the same build asks Wine nothing again,
// a changed one (another size, another time, another path) is checked anew.
TEST(RunnerVerdict, KeptPerWineBuild) {
  CountingWine wine;
  wine.write("exit 90\n");
  const auto file = wine.folder / "data" / "windows-runner.json";

  auto first = wine.known(file);
  EXPECT_EQ(first.check.starts_32bit, true);
  EXPECT_FALSE(first.remembered);
  EXPECT_EQ(first.problem, "");
  EXPECT_EQ(wine.count(), 1);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = wine.known(file);
  EXPECT_EQ(second.check.starts_32bit, true);
  EXPECT_EQ(second.check.runner, wine.profile.windows_runner->string());
  EXPECT_TRUE(second.remembered);
  EXPECT_EQ(wine.count(), 1) << "the same build runs no Wine";

  // Wine changed: its program was replaced by one that cannot start the
  // 32-bit program; that verdict is kept in its turn.
  wine.write("echo 'it looks like wine32 is missing' >&2\nexit 0\n");
  auto changed = wine.known(file);
  EXPECT_EQ(changed.check.starts_32bit, false);
  EXPECT_EQ(changed.check.detail, "the runner ended with status 0");
  EXPECT_EQ(changed.output, "it looks like wine32 is missing\n");
  EXPECT_EQ(wine.count(), 2);
  EXPECT_TRUE(wine.known(file).remembered);
  EXPECT_EQ(wine.known(file).check.detail, "the runner ended with status 0");
  EXPECT_EQ(wine.count(), 2);

  // Only the modification time changed.
  set_modified(*wine.profile.windows_runner, 1'000'000'000);
  EXPECT_FALSE(wine.known(file).remembered);
  EXPECT_EQ(wine.count(), 3);

  // A runner reached through a link is the file it names: the link's own
  // path is another runner, so it is checked once too.
  const auto link = wine.folder / "bin" / "wine";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(*wine.profile.windows_runner, link);
  wine.profile.windows_runner = link;
  EXPECT_FALSE(wine.known(file).remembered);
  EXPECT_TRUE(wine.known(file).remembered);
  EXPECT_EQ(wine.count(), 4);
}

// A runner that is a script picks the Wine it starts by the files it
// names: adding the 32-bit part beside an unchanged script is a change.
TEST(RunnerVerdict, AScriptIsKnownByTheFilesItNames) {
  CountingWine wine;
  const auto wine32 = wine.folder / "lib" / "wine32";
  wine.write("if test -x " + wine32.string() + "; then exit 90; fi\nexit 0\n");
  const auto file = wine.folder / "windows-runner.json";
  EXPECT_EQ(wine.known(file).check.starts_32bit, false);
  EXPECT_TRUE(wine.known(file).remembered);
  const auto script_time = std::filesystem::last_write_time(*wine.profile.windows_runner);
  wine.folder.write("lib/wine32", "#!/bin/sh\n");
  ::chmod(wine32.c_str(), 0755);
  ASSERT_EQ(std::filesystem::last_write_time(*wine.profile.windows_runner), script_time);
  const auto added = wine.known(file);
  EXPECT_FALSE(added.remembered);
  EXPECT_EQ(added.check.starts_32bit, true);
  EXPECT_EQ(wine.count(), 2);
}

TEST(RunnerVerdict, TheAbsolutePathsOfAScript) {
  struct Case {
    std::string text;
    std::vector<std::string> paths;
  } cases[] = {
      {"#!/bin/sh -e\nwine32=/usr/lib/wine/wine\nwine64=/usr/lib/wine/wine64\nif test -x $wine32; then exec \"/opt/w\" "
       "\"$@\"; fi # /usr/lib/wine/wine again\n",
       {"/usr/lib/wine/wine", "/usr/lib/wine/wine64", "/opt/w"}},
      {"\x7f"
       "ELF /usr/lib/wine/wine",
       {}},
      {"#!", {}},
      {"#!/bin/sh\n/ // relative/a ./b", {"//"}},
  };
  for (const auto& c : cases) EXPECT_EQ(script_paths(c.text), c.paths) << c.text;
  std::string many = "#!/bin/sh\n";
  for (int i = 0; i < 40; ++i) many += "/p" + std::to_string(i) + " ";
  EXPECT_EQ(script_paths(many).size(), max_runner_script_paths);
}

// A check that could not tell keeps nothing; a file that does not read is
// named and replaced; no runner asks nothing.
TEST(RunnerVerdict, KeepsOnlyWhatTold) {
  CountingWine wine;
  wine.write("exec sleep 30\n");
  const auto file = wine.folder / "windows-runner.json";
  EXPECT_EQ(wine.known(file, 200ms).check.starts_32bit, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(wine.known(file, 200ms).remembered);
  EXPECT_EQ(wine.count(), 2);
  // Nor a runner ended by a signal, which may be the moment's.
  wine.write("kill -KILL $$\n");
  EXPECT_EQ(wine.known(file).check.detail, "the runner was ended by signal 9");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(wine.count(), 3);

  wine.write("exit 90\n");
  for (const std::string& bad : {std::string("{\"v\":1,\"verdicts\":[{}]}"), std::string("\xff\xfe", 2)}) {
    std::ofstream(file, std::ios::trunc) << bad;
    const auto read = wine.known(file);
    EXPECT_FALSE(read.remembered);
    EXPECT_TRUE(read.problem.starts_with(file.string() + " does not read: ")) << read.problem;
    EXPECT_TRUE(wine.known(file).remembered) << "the next verdict replaced the file";
    EXPECT_EQ(wine.known(file).problem, "");
  }

  host::SystemLauncher none(std::nullopt);
  const auto without = known_windows_runner(host::HostProfile{}, none, file);
  EXPECT_EQ(without.check.runner, std::nullopt);
  EXPECT_EQ(without.check.starts_32bit, std::nullopt);
}

// The newest verdict first, one per runner path, at most eight.
TEST(RunnerVerdict, OnePerRunnerNewestFirst) {
  RunnerVerdicts verdicts;
  for (int i = 0; i < 10; ++i) {
    verdicts =
        with_verdict(verdicts, RunnerVerdict{RunnerBuild{"/wine" + std::to_string(i % 9), "/p", 1, 2, {}}, true, ""});
  }
  ASSERT_EQ(verdicts.verdicts.size(), max_runner_verdicts);
  EXPECT_EQ(verdicts.verdicts[0].build.runner, "/wine0");
  EXPECT_EQ(verdicts.verdicts[1].build.runner, "/wine8");
  EXPECT_EQ(verdicts.verdicts[7].build.runner, "/wine2");
  const RunnerBuild other_time{"/wine0", "/p", 1, 3, {}};
  EXPECT_FALSE(verdict_for(verdicts, other_time));
  EXPECT_TRUE(verdict_for(verdicts, RunnerBuild{"/wine0", "/p", 1, 2, {}}));
}

}  // namespace
}  // namespace platform::engine
