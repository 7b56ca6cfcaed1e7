#include "host/process_list.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fakes/temp_folder.hpp"

namespace host {
namespace {

using namespace std::string_literals;

// A proc root with a few processes in it.
class FakeProc : public ::testing::Test {
 protected:
  void process(const std::string& pid, const std::string& cmdline, const std::string& exe = {},
               const std::string& comm = {}) {
    proc.write(pid + "/cmdline", cmdline);
    if (!exe.empty()) ::symlink(exe.c_str(), (proc / (pid + "/exe")).c_str());
    if (!comm.empty()) proc.write(pid + "/comm", comm + "\n");
  }
  fakes::TempFolder proc;
};

TEST_F(FakeProc, NamesComeFromTheCommandLineOrTheExecutableLink) {
  // Wine puts the Windows path of the program first.
  process("20", "C:\\Games\\MOHAA\\MOHAA.exe\0+set\0fs_game\0"s, "/usr/bin/wine64-preloader");
  // The kernel's short name is cut; the command line is not.
  process("3", "/opt/openmohaa/launch_openmohaa_spearhead\0"s, "/opt/openmohaa/launch_openmohaa_spearhead",
          "launch_openmoha");
  // A process with an empty command line (a kernel thread, or one that
  // cleared it) is named by its executable, even after it was replaced.
  process("400", "", "/opt/openmohaa/omohaaded (deleted)");
  process("401", "");  // nothing to name it by
  proc.folder("self");
  proc.write("uptime", "1 1\n");

  ProcProcessList list(proc.path());
  const auto names = list.program_names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"launch_openmohaa_spearhead", "MOHAA.exe", "omohaaded"}));
}

TEST_F(FakeProc, WithinAProcessOnlyItAndItsDescendantsCount) {
  const auto with_parent = [this](const std::string& pid, const std::string& name, const std::string& parent) {
    process(pid, "/usr/games/" + name + "\0"s);
    // The short name may hold spaces and parentheses.
    proc.write(pid + "/stat", pid + " (" + name + " (x) y) S " + parent + " 1 1 0 -1\n");
  };
  with_parent("1", "init", "0");
  with_parent("50", "node", "1");
  with_parent("60", "quillmar", "50");
  with_parent("70", "openmohaa", "60");  // the game the test started
  with_parent("80", "openmohaa", "1");   // a server someone runs beside it
  with_parent("90", "omohaaded", "80");
  process("95", "/usr/games/openmohaa\0"s);  // no stat to tell its parent
  with_parent("96", "wine", "50");

  ProcProcessList within(proc.path(), 60);
  auto names = within.program_names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"quillmar", "openmohaa"}));
  ProcProcessList wider(proc.path(), 50);
  names = wider.program_names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"node", "quillmar", "openmohaa", "wine"}));
  ProcProcessList gone(proc.path(), 12345);
  names = gone.program_names();
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
}

TEST_F(FakeProc, AnUnreadableTableIsAFailure) {
  ProcProcessList list(proc / "missing");
  const auto names = list.program_names();
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), ProcessListError::Unreadable);
}

TEST(ProgramName, LastComponentOfEitherSeparator) {
  EXPECT_EQ(program_name_of("C:\\Program Files\\MOHAA\\moh_spearhead.exe"), "moh_spearhead.exe");
  EXPECT_EQ(program_name_of("/usr/games/openmohaa"), "openmohaa");
  EXPECT_EQ(program_name_of("openmohaa"), "openmohaa");
  EXPECT_EQ(program_name_of("/usr/games/"), "");
}

TEST(ProcProcessList, SeesThisProcess) {
  ProcProcessList list;
  const auto names = list.program_names();
  ASSERT_TRUE(names);
  EXPECT_FALSE(names->empty());
}

}  // namespace
}  // namespace host
