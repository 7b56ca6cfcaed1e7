#include "platform/engine/runner_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/json/json.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using namespace std::chrono_literals;

// A stand-in for Wine: a script that is handed the program to start.
host::HostProfile profile_with_runner(const fakes::TempFolder& folder, const std::string& body) {
  const auto runner = folder.write("wine", "#!/bin/sh\n" + body);
  ::chmod(runner.c_str(), 0755);
  host::HostProfile profile;
  profile.windows_runner = runner;
  return profile;
}

TEST(RunnerCheck, TheSmallProgramIsA32BitWindowsProgram) {
  const std::string image = small_32bit_program();
  ASSERT_EQ(image.size(), 0x400u);
  EXPECT_EQ(image.substr(0, 2), "MZ");
  EXPECT_EQ(image.substr(0x40, 4), std::string("PE\0\0", 4));
  EXPECT_EQ(image.substr(0x44, 2), "\x4c\x01");                             // i386
  EXPECT_EQ(image.substr(0x58, 2), "\x0b\x01");                             // PE32
  EXPECT_EQ(image.substr(0x200, 6), std::string("\xb8\x5a\0\0\0\xc3", 6));  // mov eax, 90; ret
}

// The runner is handed our program (a 32-bit one) and judged by how it ends.
TEST(RunnerCheck, TellsWhetherTheRunnerStartsIt) {
  fakes::TempFolder folder;
  // Ends well only when given a Windows program for i386.
  const std::string judge =
      "[ \"$(od -An -tx1 -j68 -N2 \"$1\" | tr -d ' \\n')\" = 4c01 ] || exit 9\n"
      "case \"$1\" in *.exe) ;; *) exit 8 ;; esac\n";
  struct Case {
    std::string body;
    std::optional<bool> starts;
    std::string detail;
  } cases[] = {
      {judge + "exit 90\n", true, ""},
      // A 64-bit-only Wine ends with 0 without having run the program.
      {judge + "echo 'it looks like wine32 is missing' >&2; exit 0\n", false, "the runner ended with status 0"},
      {"exit 1\n", false, "the runner ended with status 1"},
      {"exec sleep 30\n", std::nullopt, "the runner did not end within 0 s"},
  };
  for (const auto& c : cases) {
    const auto profile = profile_with_runner(folder, c.body);
    host::SystemLauncher launcher(profile.windows_runner);
    const auto check = check_windows_runner(profile, launcher, 300ms).check;
    EXPECT_EQ(check.runner, profile.windows_runner->string());
    EXPECT_EQ(check.starts_32bit, c.starts) << c.body;
    EXPECT_EQ(check.detail, c.detail) << c.body;
  }
  // No runner: nothing to check.
  host::SystemLauncher none(std::nullopt);
  const auto without = check_windows_runner(host::HostProfile{}, none, 300ms).check;
  EXPECT_EQ(*records::json::write_compact(without), R"({"runner":null,"starts_32bit":null,"detail":""})");
}

// Wine runs in a prefix of the check's own, with no display and its output
// kept for the log; its server is ended and the prefix gone afterwards,
// also when the program does not end in time.
TEST(RunnerCheck, RunsWineInAPrefixOfItsOwnAndLeavesNothing) {
  fakes::TempFolder folder;
  const auto record = folder / "record";
  // Records what it was started with, makes the prefix as Wine does and
  // writes to both of its streams.
  const std::string records_start =
      "{ echo \"prefix=$WINEPREFIX\"; echo \"display=${DISPLAY-none} ${WAYLAND_DISPLAY-none}\"\n"
      "  echo \"debug=$WINEDEBUG dlls=$WINEDLLOVERRIDES tmp=$TMPDIR\"; } >>" +
      record.string() +
      "\n"
      "mkdir -p \"$WINEPREFIX/drive_c\"\n"
      "echo 'wine: created the configuration directory'; echo 'err:ole:marshal' >&2\n";
  const auto server =
      folder.write("wineserver", "#!/bin/sh\necho \"server $1 $WINEPREFIX\" >>" + record.string() + "\n");
  ::chmod(server.c_str(), 0755);
  // A display the check must not hand on.
  const char* display = std::getenv("DISPLAY");
  const std::optional<std::string> had_display = display ? std::optional<std::string>(display) : std::nullopt;
  ::setenv("DISPLAY", ":97", 1);
  for (const std::string end : {"exit 90\n", "exec sleep 30\n"}) {
    std::filesystem::remove(record);
    const auto profile = profile_with_runner(folder, records_start + end);
    host::SystemLauncher launcher(profile.windows_runner);
    const auto run = check_windows_runner(profile, launcher, 1s);
    EXPECT_EQ(run.check.starts_32bit, end == "exit 90\n" ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(run.output, "wine: created the configuration directory\nerr:ole:marshal\n") << end;

    std::ifstream in(record);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << end;
    ASSERT_TRUE(lines[0].starts_with("prefix=/")) << lines[0];
    const std::filesystem::path prefix = lines[0].substr(7);
    EXPECT_TRUE(prefix.parent_path().filename().string().starts_with(".quillmar-staging-")) << prefix;
    EXPECT_EQ(lines[1], "display=none none");
    EXPECT_EQ(lines[2], "debug=-all dlls=mscoree,mshtml=;winemenubuilder.exe=d tmp=" + prefix.parent_path().string());
    EXPECT_EQ(lines[3], "server -k " + prefix.string());
    EXPECT_EQ(lines[4], "server -w " + prefix.string());
    EXPECT_FALSE(std::filesystem::exists(prefix.parent_path())) << "the staging folder and its prefix are gone";
  }
  if (had_display) {
    ::setenv("DISPLAY", had_display->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace
}  // namespace platform::engine
