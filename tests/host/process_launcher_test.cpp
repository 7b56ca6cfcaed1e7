/*
 * Starts real child processes and checks what reached them. Most programs here are small shell
 * scripts in a temporary folder that write down their working folder and arguments; a test waits
 * for the child to exit and only then reads that record, since it may be incomplete earlier. The
 * same recorder stands in for wine, which shows the command line built for a Windows program. The
 * remaining tests cover the child's environment and output, process identifiers that name no
 * single process, and telling a Windows program by its first bytes.
 */
#include "host/process_launcher.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fakes/temp_folder.hpp"

namespace host {
namespace {

using namespace std::chrono_literals;

// Writes a program that records the folder it started in and its argument
// list (NUL-separated) into `record`.
std::filesystem::path recorder(const fakes::TempFolder& tmp, std::string_view name,
                               const std::filesystem::path& record) {
  // The shell's printf repeats its format for each argument, so each one, $0 included, is followed
  // by a NUL. That keeps empty arguments and spaces apart, which a plain echo would lose.
  const auto program =
      tmp.write(name, "#!/bin/sh\n{ pwd; printf '%s\\0' \"$0\" \"$@\"; } > '" + record.string() + "'\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

struct Recorded {
  std::string folder;
  std::vector<std::string> args;  // $0 first
};

// The first newline ends the folder, and each NUL after it ends one argument. For a rest of "A",
// NUL, NUL, "B", NUL the loop cuts at 1, 2 and 4 and yields "A", "" and "B", so an empty argument
// survives.
Recorded read_record(const std::filesystem::path& record) {
  const auto text = fakes::read_file(record);
  Recorded out;
  const auto newline = text.find('\n');
  out.folder = text.substr(0, newline);
  std::string rest = text.substr(newline + 1);
  for (std::size_t start = 0; start < rest.size();) {
    const auto end = rest.find('\0', start);
    out.args.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The 20 seconds bound a child that hangs. The exit code means something only after WIFEXITED
// holds, hence the order. A failed ASSERT leaves just this helper, and the calling test runs on.
void expect_exit_zero(ChildProcess& child) {
  const auto status = child.wait_for(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Each of these but the first two would be altered by a shell on the way: the empty one dropped,
// the spaced one split, the quote and backslash consumed, and the rest run as commands.
const std::vector<std::string> awkward_args = {"+set",     "fs_game",       "",    "two words",
                                               "quote\"d", "$(touch nope)", "a;b", "back\\slash"};

TEST(SystemLauncher, StartsANativeProgramDirectlyInItsFolder) {
  fakes::TempFolder tmp;
  const auto record = tmp / "record";
  const auto program = recorder(tmp, "game/openmohaa", record);
  SystemLauncher launcher(std::nullopt);
  auto child = launcher.start({program, awkward_args, program.parent_path()});
  ASSERT_TRUE(child);
  expect_exit_zero(**child);

  const auto got = read_record(record);
  EXPECT_EQ(got.folder, program.parent_path().string());
  std::vector<std::string> expected{program.string()};
  expected.insert(expected.end(), awkward_args.begin(), awkward_args.end());
  EXPECT_EQ(got.args, expected);
  // The child runs in this folder, so had a shell expanded "$(touch nope)", the file would have
  // appeared here.
  EXPECT_FALSE(std::filesystem::exists(program.parent_path() / "nope"));
}

TEST(SystemLauncher, StartsAWindowsProgramThroughTheRunner) {
  fakes::TempFolder tmp;
  const auto record = tmp / "record";
  const auto wine = recorder(tmp, "bin/wine", record);
  // Told by content: the name says nothing.
  const auto program = tmp.write("Game Folder/game-binary", std::string("MZ\x90\0\x03", 5));
  SystemLauncher launcher(wine);
  auto child = launcher.start({program, awkward_args, program.parent_path()});
  ASSERT_TRUE(child);
  expect_exit_zero(**child);

  const auto got = read_record(record);
  EXPECT_EQ(got.folder, program.parent_path().string());
  // The runner sees itself as $0 and the program's full path as its first argument, with the
  // caller's arguments following unchanged.
  std::vector<std::string> expected{wine.string(), program.string()};
  expected.insert(expected.end(), awkward_args.begin(), awkward_args.end());
  EXPECT_EQ(got.args, expected);

  // Without a runner, a Windows program cannot start, and is not "missing".
  SystemLauncher no_runner(std::nullopt);
  const auto failed = no_runner.start({program, {}, std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SpawnError::Kind::Failed);
}

TEST(SystemLauncher, AMissingProgramIsReportedBeforeAnythingStarts) {
  fakes::TempFolder tmp;
  const auto record = tmp / "record";
  const auto wine = recorder(tmp, "bin/wine", record);
  SystemLauncher launcher(wine);
  const auto started = launcher.start({tmp / "MOHAA.exe", {"+connect", "x"}, tmp.path()});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, SpawnError::Kind::NotFound);
  // The fake wine would have written this record, so its absence shows that the runner was not
  // started for a program that isn't there.
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(SystemLauncher, LeavesChildSignalHandlingAlone) {
  fakes::TempFolder tmp;
  const auto program = recorder(tmp, "openmohaa", tmp / "record");
  SystemLauncher launcher(std::nullopt);
  auto child = launcher.start({program, {}, std::nullopt});
  ASSERT_TRUE(child);
  expect_exit_zero(**child);
  // A null new action makes sigaction only report the current one, so the check itself changes
  // nothing.
  struct sigaction current {};
  ::sigaction(SIGCHLD, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// The spec's environment changes, in order, over this process's own, and
// both output streams appended to its file, with nothing to read.
TEST(SystemLauncher, ChangesTheEnvironmentAndKeepsTheOutputInAFile) {
  fakes::TempFolder tmp;
  ::setenv("QUILLMAR_LAUNCH_KEPT", "kept", 1);
  ::setenv("QUILLMAR_LAUNCH_GONE", "there", 1);
  // "${NAME-unset}" prints "unset" only for a variable that is absent, not for an empty one, so it
  // tells removal from blanking. The read meets end of file at once and prints nothing; the final
  // exit 0 hides its failing status.
  const auto program =
      tmp.write("openmohaa",
                "#!/bin/sh\necho \"$QUILLMAR_LAUNCH_KEPT ${QUILLMAR_LAUNCH_GONE-unset} $QUILLMAR_LAUNCH_SET\"\n"
                "echo 'to stderr' >&2\nread -r line && echo \"read $line\"\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  const auto output = tmp / "output";
  // Earlier content shows that the output is appended to and the file not truncated.
  tmp.write("output", "earlier\n");
  SystemLauncher launcher(std::nullopt);
  LaunchSpec spec{program, {}, tmp.path()};
  // No value removes the variable. The name set twice must end up as "second", which shows the
  // changes are applied in order.
  spec.environment = {
      {"QUILLMAR_LAUNCH_GONE", std::nullopt}, {"QUILLMAR_LAUNCH_SET", "first"}, {"QUILLMAR_LAUNCH_SET", "second"}};
  spec.output = output;
  auto child = launcher.start(spec);
  ASSERT_TRUE(child);
  expect_exit_zero(**child);
  EXPECT_EQ(fakes::read_file(output), "earlier\nkept unset second\nto stderr\n");
  ::unsetenv("QUILLMAR_LAUNCH_KEPT");
  ::unsetenv("QUILLMAR_LAUNCH_GONE");
}

TEST(ChildProcess, ANonProcessIdentifierIsNeverWaitedForOrSignalled) {
  // waitpid(-1) would reap any child and kill(-1) would signal every process.
  for (const pid_t pid : {0, -1}) {
    // Zero is refused as well because waitpid and kill take it to mean the caller's whole process
    // group.
    ChildProcess child(pid);
    EXPECT_FALSE(child.try_wait());
    EXPECT_FALSE(child.wait_for(0ms));
    child.terminate();
  }
}

TEST(WindowsProgram, ToldByContentAndNeverBlocksOnAFifo) {
  fakes::TempFolder tmp;
  EXPECT_TRUE(is_windows_program(tmp.write("renamed.bin", "MZ")));
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  EXPECT_FALSE(is_windows_program(tmp.write("MOHAA.exe",
                                            "\x7f"
                                            "ELF")));
  EXPECT_FALSE(is_windows_program(tmp.write("short.exe", "M")));
  EXPECT_FALSE(is_windows_program(tmp / "missing.exe"));
  const auto fifo = tmp / "fifo.exe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a
  // blocking open would hang the test.
  EXPECT_FALSE(is_windows_program(fifo));
}

}  // namespace
}  // namespace host
