#include "platform/engine/switching.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/atomic_file.hpp"

#include "platform/engine/inventory.hpp"
#include "platform/engine/state_file.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/small_disk.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using core::platform::reborn::RebornPackages;
using core::platform::reborn::RebornPins;
using Verdict = RunningPrograms::Verdict;
namespace fs = std::filesystem;

constexpr std::string_view reborn_main = "reborn build of the base game";

std::string sha256_of(std::string_view text) {
  fakes::TempFolder folder;
  auto digest = file_sha256(folder.write("f", text));
  return digest ? *digest : std::string();
}

const RebornPackages& packages() {
  static const RebornPackages made = [] {
    RebornPins pins;
    pins.raw_host = "raw.example.test";
    pins.source_commit = std::string(40, 'c');
    for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
    pins.program_digests = {sha256_of(reborn_main), std::string(64, 'e'), std::string(64, 'd')};
    return RebornPackages(std::move(pins));
  }();
  return made;
}

const EngineCapabilities all_engines{EnginePlatform::Linux,
                                     {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}};
const RunningPrograms clear{Verdict::Clear, {}};

// A folder running Reborn whose original programs are stashed.
struct RebornFolder {
  fakes::TempFolder game;
  RebornFolder() {
    game.write("MOHAA.exe", reborn_main);
    game.write("moh_spearhead.exe", "reborn spearhead");
    game.write(".quillmar-engines/original/MOHAA.exe", "retail");
    game.write(".quillmar-engines/original/moh_spearhead.exe", "retail spearhead");
    game.write(".quillmar-engines/original/moh_breakthrough.exe", "retail breakthrough");
  }
  std::string read(std::string_view name) const { return fakes::read_file(game / name); }
  records::Result<std::optional<StateRepair>, EngineError> to(EngineChoice engine,
                                                              const RunningPrograms& running = clear) const {
    return switch_engine(game.path(), engine, running, all_engines, packages());
  }
};

TEST(EngineSwitch, TheOriginalProgramsComeBackAndTheChoiceIsSaved) {
  RebornFolder folder;
  ASSERT_TRUE(folder.to(EngineChoice::Original));
  EXPECT_EQ(folder.read("MOHAA.exe"), "retail");
  EXPECT_EQ(folder.read("moh_spearhead.exe"), "retail spearhead");
  EXPECT_EQ(folder.read("moh_breakthrough.exe"), "retail breakthrough");  // missing before: copied
  auto state = read_engine_state(folder.game.path());
  ASSERT_TRUE(state && *state);
  StateFile expected;
  expected.selected = EngineChoice::Original;
  EXPECT_EQ(**state, expected);
  for (const auto& entry : fs::directory_iterator(folder.game.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".quillmar-tmp-"), std::string::npos) << entry.path();
  }
}

TEST(EngineSwitch, NothingToCopyTouchesNothingAndAsksNothing) {
  RebornFolder folder;
  ASSERT_TRUE(folder.to(EngineChoice::Original));
  StateFile saved;
  saved.selected = EngineChoice::Reborn;
  ASSERT_TRUE(write_engine_state(folder.game.path(), saved));
  // The programs are in place: the running verdict is not consulted.
  EXPECT_TRUE(folder.to(EngineChoice::Original, {Verdict::Running, {"MOHAA.exe"}}));
  EXPECT_EQ(read_engine_state(folder.game.path())->value().selected, EngineChoice::Reborn);
}

// What killed installs and switches left (temporary files beside the
// programs, in the data folders and the stashes, an OpenMoHAA staging
// folder beside the game folder) goes at the next engine operation on the
// folder, even a switch with nothing to write; what a live operation holds
// stays.
TEST(EngineSwitch, KilledOperationsLeftoversGoEvenWhenNothingIsToBeWritten) {
  fakes::TempFolder base;
  const fs::path game = base / "game";
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"MOHAA.exe", "retail"}, {"main/pak0.pk3", "pak"}, {".quillmar-engines/original/MOHAA.exe", "retail"}}) {
    fs::create_directories((game / name).parent_path());
    std::ofstream(game / name) << text;
  }
  const std::vector<fs::path> left{game / ".quillmar-tmp-a1b2c3", game / "main/.quillmar-tmp-d4e5f6",
                                   game / ".quillmar-engines/.quillmar-tmp-g7h8i9",
                                   game / ".quillmar-engines/original/.quillmar-tmp-j1k2l3",
                                   game / ".quillmar-engines/reborn/.quillmar-tmp-m4n5o6"};
  for (const auto& path : left) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "half a program";
  }
  fs::create_directories(base / ".quillmar-openmohaa-p7q8r9/openmohaa");
  auto live = host::open_kept_file(game / "main");
  ASSERT_TRUE(live);
  ::close(live->fd);

  ASSERT_TRUE(switch_engine(game, EngineChoice::Original, clear, all_engines, packages()));
  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(base / ".quillmar-openmohaa-p7q8r9"));
  EXPECT_TRUE(fs::exists(live->path));
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "retail");
  EXPECT_EQ(fakes::read_file(game / "main/pak0.pk3"), "pak");
}

// A switch onto a full disk says so, naming the program it could not write
// rather than our temporary, and leaves the programs as they were. The disk is a
// 64 KiB file system of the child's own; skipped where the machine makes no
// namespaces.
TEST(EngineSwitch, AFullDiskIsSaidWithTheProgramItCouldNotWrite) {
  fakes::TempFolder base;
  const fs::path game = base.folder("game");
  const auto said = fakes::on_small_disk(game, [&] {
    std::ofstream(game / "MOHAA.exe") << reborn_main;
    fs::create_directories(game / ".quillmar-engines/original");
    std::ofstream(game / ".quillmar-engines/original/MOHAA.exe") << std::string(40 * 1024, 'r');
    auto done = switch_engine(game, EngineChoice::Original, clear, all_engines, packages());
    std::string text =
        done ? "switched" : fmt_engine_error(done.error(), host::linux_profile({"x86_64", {}, std::nullopt}));
    if (fakes::read_file(game / "MOHAA.exe") != reborn_main) text += "; the program changed";
    return text;
  });
  if (!said && said.error() == fakes::SmallDiskError::NoNamespaces) GTEST_SKIP() << fakes::message(said.error());
  ASSERT_TRUE(said) << fakes::message(said.error());
  EXPECT_EQ(*said, "filesystem operation failed at " + (game / "MOHAA.exe").string() + ": No space left on device");
}

TEST(EngineSwitch, ProgramsAreMatchedWithoutRegardToCase) {
  fakes::TempFolder game;
  game.write("mohaa.exe", reborn_main);
  game.write("MOH_Spearhead.EXE", "keep me");  // not in the stash: left alone
  game.write(".quillmar-engines/original/Mohaa.EXE", "retail");
  EXPECT_EQ(engine_swap_operations(game / ".quillmar-engines/original", game.path()),
            (std::vector<CopyPair>{{game / ".quillmar-engines/original/Mohaa.EXE", game / "mohaa.exe"}}));
  ASSERT_TRUE(switch_engine(game.path(), EngineChoice::Original, clear, all_engines, packages()));
  EXPECT_EQ(fakes::read_file(game / "mohaa.exe"), "retail");
  EXPECT_FALSE(fs::exists(game / "MOHAA.exe") && !fs::equivalent(game / "MOHAA.exe", game / "mohaa.exe"));
  EXPECT_EQ(fakes::read_file(game / "MOH_Spearhead.EXE"), "keep me");
}

TEST(EngineSwitch, RefusalsLeaveFilesAndStateAsTheyWere) {
  struct Case {
    const char* what;
    EngineChoice engine;
    RunningPrograms running;
    EngineCapabilities capabilities;
    EngineErrorKind kind;
  };
  const Case cases[] = {
      {"games running",
       EngineChoice::Original,
       {Verdict::Running, {"MOHAA.exe"}},
       all_engines,
       EngineErrorKind::GamesRunning},
      {"check failed", EngineChoice::Original, {Verdict::Failed, {}}, all_engines, EngineErrorKind::RunningCheckFailed},
      {"not offered",
       EngineChoice::Original,
       clear,
       {EnginePlatform::Linux, {EngineChoice::Openmohaa}},
       EngineErrorKind::Unsupported},
      {"no openmohaa program", EngineChoice::Openmohaa, clear, all_engines, EngineErrorKind::SelectedUnavailable},
  };
  for (const auto& c : cases) {
    RebornFolder folder;
    auto done = switch_engine(folder.game.path(), c.engine, c.running, c.capabilities, packages());
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().kind, c.kind) << c.what;
    if (c.kind == EngineErrorKind::GamesRunning) {
      EXPECT_EQ(done.error().programs, c.running.names);
    }
    EXPECT_EQ(folder.read("MOHAA.exe"), reborn_main) << c.what;
    EXPECT_FALSE(fs::exists(state_file_path(folder.game.path()))) << c.what;
  }
  // All Reborn, nothing stashed: the original game is not there.
  fakes::TempFolder reborn_only;
  reborn_only.write("MOHAA.exe", reborn_main);
  auto none = switch_engine(reborn_only.path(), EngineChoice::Original, clear, all_engines, packages());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, EngineErrorKind::SelectedUnavailable);
  // OpenMoHAA present: nothing to do at all.
  reborn_only.write("openmohaa", "engine");
  EXPECT_TRUE(switch_engine(reborn_only.path(), EngineChoice::Openmohaa, clear, all_engines, packages()));
  EXPECT_FALSE(fs::exists(state_file_path(reborn_only.path())));
}

// A malformed state file goes aside as the programs are switched, and the
// record is rebuilt from the stash; a switch that is refused leaves it, and
// one whose copy fails puts it back.
TEST(EngineSwitch, AMalformedStateFileGoesAsideWithTheSwitchAndOnlyThen) {
  RebornFolder folder;
  folder.game.write(".quillmar-engines/state.json", "{not json");
  ASSERT_FALSE(folder.to(EngineChoice::Original, RunningPrograms{Verdict::Running, {"MOHAA.exe"}}));
  EXPECT_EQ(folder.read(".quillmar-engines/state.json"), "{not json");
  EXPECT_EQ(folder.read("MOHAA.exe"), reborn_main);

  // The copy fails: a folder stands where the program would go.
  fakes::TempFolder blocked;
  blocked.write("MOHAA.exe", reborn_main);
  blocked.write(".quillmar-engines/original/moh_spearhead.exe", "retail spearhead");
  blocked.folder("moh_spearhead.exe/inside");
  blocked.write(".quillmar-engines/state.json", "{not json");
  auto failed = switch_engine(blocked.path(), EngineChoice::Original, clear, all_engines, packages());
  ASSERT_FALSE(failed);
  EXPECT_EQ(fakes::read_file(blocked / ".quillmar-engines/state.json"), "{not json");
  EXPECT_FALSE(fs::exists(blocked / ".quillmar-engines/state.json.bad"));

  auto done = folder.to(EngineChoice::Original);
  ASSERT_TRUE(done);
  ASSERT_TRUE(*done);
  EXPECT_EQ((*done)->aside, folder.game / ".quillmar-engines/state.json.bad");
  EXPECT_EQ((*done)->problem.kind, EngineErrorKind::MalformedState);
  EXPECT_EQ(folder.read("MOHAA.exe"), "retail");
  EXPECT_EQ(folder.read(".quillmar-engines/state.json.bad"), "{not json");
  auto state = read_engine_state(folder.game.path());
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->selected, EngineChoice::Original);
  EXPECT_EQ((*state)->original.at("MOHAA.exe").sha256, sha256_of("retail"));
  EXPECT_EQ((*state)->original.size(), 3u);
}

// A pipe named like a program, in the folder or the stash, never stalls the
// switch: it is not hashed, not copied from, and refused as a destination.
TEST(EngineSwitch, APipeNamedLikeAProgramIsRefusedWithoutWaiting) {
  EXPECT_EQ(fakes::run_bounded_in_child(
                [] {
                  RebornFolder folder;
                  fs::remove(folder.game / "moh_spearhead.exe");
                  if (::mkfifo((folder.game / "moh_spearhead.exe").c_str(), 0600) != 0) return false;
                  fs::remove(folder.game / ".quillmar-engines/original/moh_breakthrough.exe");
                  if (::mkfifo((folder.game / ".quillmar-engines/original/moh_breakthrough.exe").c_str(), 0600) != 0)
                    return false;
                  auto done = folder.to(EngineChoice::Original);
                  return !done && done.error().kind == EngineErrorKind::OverlayFailed &&
                         folder.read("MOHAA.exe") == reborn_main;
                },
                60),
            "passed");
}

// A state file the system refuses to read is not the file's fault: it stays
// where it is and the switch is refused before any program is copied,
// although the user may write everything else.
TEST(EngineSwitch, AStateFileTheUserMayNotReadRefusesBeforeAnyCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  RebornFolder folder;
  const fs::path game = folder.game.path();
  for (const auto& below : {game, engines_folder(game), engines_folder(game) / "original"})
    ::chmod(below.c_str(), 0777);
  ::chmod((game / "MOHAA.exe").c_str(), 0666);
  folder.game.write(".quillmar-engines/state.json", R"({"format": 1})");
  ::chmod(state_file_path(game).c_str(), 0600);
  EXPECT_EQ(fakes::run_bounded_in_child(
                [&game] {
                  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
                  auto done = switch_engine(game, EngineChoice::Original, clear, all_engines, packages());
                  return !done && done.error().kind == EngineErrorKind::Filesystem &&
                         done.error().path == state_file_path(game) && done.error().io == std::errc::permission_denied;
                },
                60),
            "passed");
  EXPECT_EQ(folder.read("MOHAA.exe"), reborn_main);
  EXPECT_EQ(folder.read(".quillmar-engines/state.json"), R"({"format": 1})");
  EXPECT_FALSE(fs::exists(game / ".quillmar-engines/state.json.bad"));
}

// The folder belongs to root and the switch runs as an unprivileged user:
// the system itself refuses the write, first of the record prepared before
// the programs are copied.
TEST(EngineSwitch, AFolderTheUserMayNotWriteIsProtected) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  RebornFolder folder;
  ::chmod(folder.game.path().c_str(), 0755);
  ::chmod((folder.game / ".quillmar-engines").c_str(), 0755);
  ::chmod((folder.game / ".quillmar-engines/original").c_str(), 0755);
  const fs::path game = folder.game.path();
  EXPECT_EQ(fakes::run_bounded_in_child(
                [&game] {
                  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
                  auto done = switch_engine(game, EngineChoice::Original, clear, all_engines, packages());
                  return !done && done.error().kind == EngineErrorKind::Protected &&
                         done.error().path == engines_folder(game);
                },
                60),
            "passed");
  EXPECT_EQ(folder.read("MOHAA.exe"), reborn_main);
}

}  // namespace
}  // namespace platform::engine
