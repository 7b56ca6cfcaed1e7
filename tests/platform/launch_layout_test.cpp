/*
 * Checks the steps around starting a game and installing maps: which engines a host allows, which
 * program is started with which arguments and working folder, which content folders are read, and
 * which folder receives new maps. Host facts are passed in as profiles, so Windows and macOS rules
 * can be checked on Linux. Launches go to a recording launcher, or once to a real shell script.
 * Tests that need a write to be refused run their call in a forked child without root rights and
 * compare the text it sends back.
 */
#include "platform/engine/launch_layout.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using namespace std::chrono_literals;

// Replaces whatever home the profile came with, so results depend only on the argument; nullopt
// means that no OpenMoHAA home is known.
host::HostProfile linux_with_home(std::optional<std::filesystem::path> home) {
  auto profile = host::linux_profile({"x86_64", {}, "/usr/bin/wine"});
  profile.openmohaa_home = std::move(home);
  return profile;
}

TEST(Capabilities, ComeFromTheProfile) {
  const auto with_wine = host_capabilities(host::linux_profile({"x86_64", {}, "/usr/bin/wine"}));
  EXPECT_EQ(with_wine.platform, EnginePlatform::Linux);
  EXPECT_EQ(with_wine.engines,
            (std::vector<EngineChoice>{EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}));
  EXPECT_TRUE(with_wine.require(EngineChoice::Reborn));

  // The same host without a Wine path keeps OpenMoHAA but refuses the original game, and the
  // message names Wine as the reason.
  const auto native_only = host_capabilities(host::linux_profile({"x86_64", {}, {}}));
  EXPECT_TRUE(native_only.supports(EngineChoice::Openmohaa));
  const auto refused = native_only.require(EngineChoice::Original);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The original game needs Wine, which Quillmar did not find");

  // Reborn is missing from this list as well, but on macOS the refusal names the platform and not
  // Wine.
  const EngineCapabilities mac{EnginePlatform::Macos, {EngineChoice::Openmohaa}};
  ASSERT_FALSE(mac.require(EngineChoice::Reborn));
  EXPECT_EQ(mac.require(EngineChoice::Reborn).error().message(), "Reborn is not supported on macOS");
}

TEST(GamePrograms, TableAndLetterCase) {
  fakes::TempFolder game;
  // The one file in the folder. It is found regardless of letter case and returned as spelled on
  // disk; the other rows get the table's own name. A returned path is therefore no proof that the
  // program exists.
  game.write("Moh_Spearhead.EXE", "MZ");
  const auto linux_profile = linux_with_home(std::nullopt);
  const auto windows = host::windows_profile(std::nullopt);
  const struct {
    TargetGame game;
    GameEngine engine;
    const host::HostProfile* profile;
    const char* name;
  } cases[] = {
      {TargetGame::AlliedAssault, GameEngine::OriginalGame, &linux_profile, "MOHAA.exe"},
      {TargetGame::Spearhead, GameEngine::Reborn, &linux_profile, "Moh_Spearhead.EXE"},  // as on disk
      {TargetGame::Breakthrough, GameEngine::OriginalGame, &linux_profile, "moh_breakthrough.exe"},
      {TargetGame::Breakthrough, GameEngine::OpenMohaa, &linux_profile, "openmohaa"},
      {TargetGame::Spearhead, GameEngine::OpenMohaa, &windows, "openmohaa.exe"},
  };
  // The OpenMoHAA name follows the profile and not the game: "openmohaa" for Breakthrough on
  // Linux, "openmohaa.exe" for Spearhead on Windows.
  for (const auto& c : cases)
    EXPECT_EQ(game_program_path(game.path(), c.game, c.engine, *c.profile), game / c.name) << c.name;
}

// Keeps what it was asked to start and answers as told.
class FakeLauncher final : public host::ProcessLauncher {
 public:
  // While set, start fails with a copy of this error and records nothing.
  std::optional<host::SpawnError> fail;
  std::vector<host::LaunchSpec> started;
  records::Result<std::unique_ptr<host::ChildProcess>, host::SpawnError> start(
      const host::LaunchSpec& details) override {
    if (fail) return records::Err{*fail};
    started.push_back(details);
    // No process is started, so the tests look at the recorded spec and not at the child.
    return std::make_unique<host::ChildProcess>(-1);
  }
};

TEST(RunGameProgram, StartsTheProgramInItsFolder) {
  FakeLauncher launcher;
  const core::LaunchRequest request{
      "/games/mohaa/moh_spearhead.exe", "", {{192, 0, 2, 10}, 12203}, TargetGame::Spearhead};
  ASSERT_TRUE(run_game_program(request, GameEngine::OriginalGame, launcher));
  ASSERT_EQ(launcher.started.size(), 1u);
  const auto& details = launcher.started[0];
  EXPECT_EQ(details.program, "/games/mohaa/moh_spearhead.exe");
  EXPECT_EQ(details.working_directory, std::filesystem::path("/games/mohaa"));
  ASSERT_EQ(details.arguments.size(), 11u);
  // The empty argument must be passed on and not dropped, or the words after it would each move up
  // one place.
  EXPECT_EQ(details.arguments[2], "");

  // A bare program name keeps the current working folder.
  const core::LaunchRequest bare{"openmohaa", "", {{127, 0, 0, 1}, 1}, TargetGame::Breakthrough};
  ASSERT_TRUE(run_game_program(bare, GameEngine::OpenMohaa, launcher));
  // A bare name has no parent folder. The working directory is then left unset instead of being
  // set to an empty path.
  EXPECT_FALSE(launcher.started[1].working_directory);
  // Four "+set name value" groups make 12, and "+connect" with its address makes 14. That is three
  // more than the 11 above, since OpenMoHAA is also told the target game.
  EXPECT_EQ(launcher.started[1].arguments.size(), 14u);
}

TEST(RunGameProgram, FailuresHaveTheirTexts) {
  const auto profile = linux_with_home(std::nullopt);
  const core::LaunchRequest request{"/games/mohaa/MOHAA.exe", "", {{192, 0, 2, 10}, 12203}, TargetGame::AlliedAssault};
  FakeLauncher launcher;
  // NotFound gets a text that names the game and the expected path. The Failed kind below gives
  // the path and the system's own message instead.
  launcher.fail =
      host::SpawnError{host::SpawnError::Kind::NotFound, std::make_error_code(std::errc::no_such_file_or_directory)};
  auto missing = run_game_program(request, GameEngine::OriginalGame, launcher);
  ASSERT_FALSE(missing);
  EXPECT_EQ(fmt_launch_error(missing.error(), profile),
            "Allied Assault cannot start because its game program was not found at /games/mohaa/MOHAA.exe");

  launcher.fail =
      host::SpawnError{host::SpawnError::Kind::Failed, std::make_error_code(std::errc::executable_format_error)};
  auto failed = run_game_program(request, GameEngine::OriginalGame, launcher);
  ASSERT_FALSE(failed);
  EXPECT_EQ(fmt_launch_error(failed.error(), profile),
            "could not launch client /games/mohaa/MOHAA.exe: Exec format error");
  // The system error stays available beside the text, so a caller can test it without parsing the
  // message.
  EXPECT_EQ(failed.error().io, std::errc::executable_format_error);
}

TEST(RunGameProgram, RealProgramGetsItsArgumentsAndFolder) {
  fakes::TempFolder tmp;
  const auto record = tmp / "record";
  // The script writes its working folder and then one argument per line, so an empty argument
  // shows up as an empty line. The space in the folder name would expose a launcher that splits
  // the path into words.
  const auto program =
      tmp.write("game dir/openmohaa", "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + record.string() + "'\n");
  ::chmod(program.c_str(), 0755);
  host::SystemLauncher launcher(std::nullopt);
  const core::LaunchRequest request{program.string(), "", {{192, 0, 2, 10}, 12203}, TargetGame::Spearhead};
  auto child = run_game_program(request, GameEngine::OpenMohaa, launcher);
  ASSERT_TRUE(child);
  // The record is complete only after the script has ended, so the wait must come before the read.
  // The limit keeps a stuck child from hanging the suite.
  ASSERT_TRUE((*child)->wait_for(20s));
  // The blank line after fs_game is the empty argument, and com_target_game is 1 for Spearhead.
  EXPECT_EQ(fakes::read_file(record), program.parent_path().string() +
                                          "\n+set\ncom_target_game\n1\n+set\nfs_game\n\n+set\nui_console\n1\n"
                                          "+set\ncl_playintro\n0\n+connect\n192.0.2.10:12203\n");
}

TEST(ContentDirectories, OrderAndHome) {
  fakes::TempFolder game, home;
  game.folder("Main");
  game.folder("mainta");
  home.folder("main");
  home.folder("mainta");
  const auto profile = linux_with_home(home.path());

  // The base folder comes before the expansion's, and within each the game folder's copy comes
  // before the home's. "Main" keeps its spelling on disk.
  EXPECT_EQ(content_directories(game.path(), TargetGame::Spearhead, GameEngine::OpenMohaa, profile),
            (std::vector<std::filesystem::path>{game / "Main", home / "main", game / "mainta", home / "mainta"}));
  // The profile still has a home with both folders, but Reborn does not read from it.
  EXPECT_EQ(content_directories(game.path(), TargetGame::Spearhead, GameEngine::Reborn, profile),
            (std::vector<std::filesystem::path>{game / "Main", game / "mainta"}));
  EXPECT_EQ(
      content_directories(game.path(), TargetGame::AlliedAssault, GameEngine::OpenMohaa, linux_with_home(std::nullopt)),
      (std::vector<std::filesystem::path>{game / "Main"}));
  // Breakthrough has no folder of its own here. It is skipped, and so is mainta, which exists but
  // belongs to Spearhead, leaving one entry.
  EXPECT_TRUE(content_directories(game.path(), TargetGame::Breakthrough, GameEngine::OriginalGame, profile).size() ==
              1);
  fakes::TempFolder empty;
  EXPECT_TRUE(
      content_directories(empty.path(), TargetGame::Breakthrough, GameEngine::OpenMohaa, linux_with_home(std::nullopt))
          .empty());
}

TEST(WriteProbe, LeavesNothingBehind) {
  fakes::TempFolder folder;
  ASSERT_TRUE(probe_writable(folder.path()));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // The probe does not create a missing folder; it passes on the system's error.
  const auto missing = probe_writable(folder / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(WriteProbe, SixteenLeftoversExhaustTheNames) {
  fakes::TempFolder folder;
  // Probe names contain the process id, so leftovers block the probe only when they are made with
  // the id of this process.
  const std::string prefix = ".quillmar-write-probe-" + std::to_string(::getpid()) + "-";
  // Takes the numbers 0 to 14, which leaves 15 as the single free name.
  for (int i = 0; i < 15; ++i) folder.write(prefix + std::to_string(i), "");
  // One free name is enough.
  ASSERT_TRUE(probe_writable(folder.path()));
  // The probe took number 15 and removed it again.
  EXPECT_FALSE(std::filesystem::exists(folder / (prefix + "15")));

  folder.write(prefix + "15", "");
  const auto exhausted = probe_writable(folder.path());
  ASSERT_FALSE(exhausted);
  // With all sixteen names taken, the error still compares equal to file_exists but carries a text
  // of its own.
  EXPECT_EQ(exhausted.error(), std::errc::file_exists);
  EXPECT_EQ(exhausted.error().message(), "could not allocate a unique write probe");
}

TEST(InstallTarget, AWritableDataFolderIsUsed) {
  fakes::TempFolder game, home;
  game.folder("Main");
  for (const auto engine : {GameEngine::OpenMohaa, GameEngine::OriginalGame, GameEngine::Reborn}) {
    // The request says "main" while the disk has "Main"; the existing folder is used. OpenMoHAA
    // also prefers it while it is writable, although a home is available.
    const auto target = resolve_install_target(game.path(), "main", engine, linux_with_home(home.path()));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, game / "Main");
    EXPECT_FALSE(target->used_home_fallback);
  }
}

// Runs `body` as an unprivileged user in a child process (the suite may run
// as root, for whom nothing is refused) and gives back the text it wrote.
std::string as_unprivileged(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Groups go first and the user id last: once the user id is dropped, the process may no longer
    // change its groups. If a step fails, exit code 2 makes the parent report "child failed".
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // The child works on a copy of the parent's memory, so changes to captured variables are lost
    // and only this text gets back. Leaving through _exit also keeps the destructors of the test's
    // own objects from running a second time.
    const std::string text = body();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  // Reading ends when no write end of the pipe is open any more, which is why the parent closes
  // its own first; otherwise it would wait for ever.
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  // The wait comes after the reading. In the other order, a child with more text than the pipe
  // holds would block on its write while the parent waits for it.
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal is reported like one with a non-zero exit code, and any text it sent
  // is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

TEST(InstallTarget, AReadOnlyDataFolderIsProtected) {
  fakes::TempFolder game;
  ::chmod(game.path().c_str(), 0755);
  // The game folder is opened to 0755 so that another user can get to main, which is then set to
  // 0555: it can be listed but not written to.
  const auto main = game.folder("main");
  ::chmod(main.c_str(), 0555);
  const auto profile = linux_with_home(std::nullopt);
  const auto text = as_unprivileged([&] {
    const auto target = resolve_install_target(game.path(), "main", GameEngine::Reborn, profile);
    return target ? std::string("writable") : fmt_launch_error(target.error(), profile);
  });
  EXPECT_EQ(text, "Reborn cannot install maps because your system protects " + main.string() +
                      ". Make a writable copy of the game folder first.");
  // The error is built by hand, as the Windows wording depends only on the profile given to the
  // formatter.
  LaunchError windows_error{LaunchError::Kind::Protected, "C:\\Games\\MOHAA\\main", {}, GameEngine::Reborn};
  EXPECT_EQ(fmt_launch_error(windows_error, host::windows_profile(std::nullopt)),
            "Reborn cannot install maps because Windows protects C:\\Games\\MOHAA\\main. Make a writable copy of "
            "the game folder first.");
}

TEST(InstallTarget, OtherFailuresAreNotCalledProtected) {
  fakes::TempFolder game;
  const auto target =
      resolve_install_target(game.path(), "main", GameEngine::OriginalGame, linux_with_home(std::nullopt));
  ASSERT_FALSE(target);
  // A missing folder is a different kind from a protected one, so the user is not told to make a
  // writable copy.
  EXPECT_EQ(target.error().kind, LaunchError::Kind::TargetUnavailable);
  EXPECT_EQ(fmt_launch_error(target.error(), linux_with_home(std::nullopt)),
            "Original game cannot install maps into " + (game / "main").string() + ": the folder does not exist");
  LaunchError full{LaunchError::Kind::TargetUnavailable, "/g/main", std::make_error_code(std::errc::no_space_on_device),
                   GameEngine::Reborn};
  EXPECT_EQ(fmt_launch_error(full, linux_with_home(std::nullopt)),
            "Reborn cannot install maps into /g/main: the disk is full");
}

TEST(InstallTarget, OpenMohaaFallsBackToItsHome) {
  fakes::TempFolder game, home;
  ::chmod(game.path().c_str(), 0755);
  ::chmod(home.path().c_str(), 0777);
  ::chmod(game.folder("main").c_str(), 0555);
  // This folder does not exist yet. Its parent is opened to 0777 above so that the unprivileged
  // child can create it.
  const auto home_root = home / "openmohaa-home";
  const auto text = as_unprivileged([&] {
    const auto target = resolve_install_target(game.path(), "main", GameEngine::OpenMohaa, linux_with_home(home_root));
    if (!target) return fmt_launch_error(target.error(), linux_with_home(home_root));
    return target->path.string() + (target->used_home_fallback ? " fallback" : " direct");
  });
  EXPECT_EQ(text, (home_root / "main").string() + " fallback");
  // Created by the child but visible here, since the two processes share the file system and not
  // their memory.
  EXPECT_TRUE(std::filesystem::is_directory(home_root / "main"));

  const auto no_home = as_unprivileged([&] {
    const auto target =
        resolve_install_target(game.path(), "main", GameEngine::OpenMohaa, linux_with_home(std::nullopt));
    return target ? std::string("writable") : fmt_launch_error(target.error(), linux_with_home(std::nullopt));
  });
  // Without a home there is nowhere to fall back to, and the error names the missing home instead
  // of the protected folder.
  EXPECT_EQ(no_home, "this operating system's OpenMoHAA home directory is unavailable");
}

TEST(OwningInstallDirectory, TargetOrOwnFolder) {
  const std::filesystem::path game = "/games/mohaa";
  const std::vector<std::filesystem::path> folders{game / "main", game / "mainta"};
  // The file's folder is at position 0 in the list and the target at 1. A target that comes later
  // than the file's folder is the one returned.
  EXPECT_EQ(owning_install_directory(game / "main/zzz.pk3", game / "mainta", folders), game / "mainta");
  // When both are the same folder the target is returned as it was written, trailing slash
  // included.
  EXPECT_EQ(owning_install_directory(game / "mainta/zzz.pk3", game / "mainta/", folders), game / "mainta/");
  EXPECT_EQ(owning_install_directory(game / "main/zzz.pk3", game / "main", {game / "mainta", game / "main"}),
            game / "main");
  EXPECT_EQ(owning_install_directory("/elsewhere/zzz.pk3", game / "mainta", folders), "/elsewhere");
  // The reverse of the first case: the file's folder, at position 1, comes after the target at 0,
  // so the file's own folder is kept.
  EXPECT_EQ(owning_install_directory(game / "mainta/zzz.pk3", game / "main", folders), game / "mainta");
  // A bare file name has no folder to return, so the target is used.
  EXPECT_EQ(owning_install_directory("zzz.pk3", game / "mainta", folders), game / "mainta");
  // Folders are compared with exact letter case. "MAIN" is not in the list and is treated like any
  // folder outside it.
  EXPECT_EQ(owning_install_directory(game / "MAIN/zzz.pk3", game / "mainta", folders), game / "MAIN");
  EXPECT_EQ(owning_install_directory(game / "main/zzz.pk3", game / "mainta", {}), game / "main");
}

}  // namespace
}  // namespace platform::engine
