#include "platform/engine/runner_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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
    const auto check = check_windows_runner(profile, launcher, 300ms);
    EXPECT_EQ(check.runner, profile.windows_runner->string());
    EXPECT_EQ(check.starts_32bit, c.starts) << c.body;
    EXPECT_EQ(check.detail, c.detail) << c.body;
  }
  // No runner: nothing to check.
  host::SystemLauncher none(std::nullopt);
  const auto without = check_windows_runner(host::HostProfile{}, none, 300ms);
  EXPECT_EQ(*records::json::write_compact(without), R"({"runner":null,"starts_32bit":null,"detail":""})");
}

}  // namespace
}  // namespace platform::engine
