/*
 * Tests how the engine overview of a game folder is worked out and how a switch between engines
 * changes that folder. Each test builds a small folder of marker files, in which a program stands
 * for Reborn because its SHA-256 is pinned in the package facts made here. The host profile and
 * these facts go in together as a context, with the process list passed separately where a switch
 * is made. The switch tests check the answer as well as the files on disk, because a switch has to
 * put a stashed program in place of the current one.
 */
#include "app/engines/overview.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/process_launcher.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/state_file.hpp"
#include "records/json/json.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using app::engines::EngineChoice;
using core::platform::reborn::RebornPackages;
using core::platform::reborn::RebornPins;

// The content that makes a file count as Reborn's base game program: packages() pins the SHA-256
// of this very text as the first program digest.
constexpr std::string_view reborn_main = "reborn build of the base game";

// Goes through a temporary file so that the digest comes from the platform's own file hash.
std::string sha256_of(std::string_view text) {
  fakes::TempFolder folder;
  auto digest = platform::engine::file_sha256(folder.write("f", text));
  return digest ? *digest : std::string();
}

// Built on the first call and then kept for the rest of the run, so the text is hashed once and
// references to the result stay valid.
const RebornPackages& packages() {
  static const RebornPackages made = [] {
    RebornPins pins;
    pins.raw_host = "raw.example.test";
    pins.source_commit = std::string(40, 'c');
    // All archives get the same size and digest, so tests tell the packages apart by file name
    // alone.
    for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
    pins.program_digests = {sha256_of(reborn_main), std::string(64, 'e'), std::string(64, 'd')};
    return RebornPackages(std::move(pins));
  }();
  return made;
}

// HOME is fixed and PATH leads nowhere, which keeps a Wine installed on the test machine out of
// the result. Whether the profile has Wine then depends on the argument alone.
host::HostProfile profile(bool wine) {
  host::LinuxHostFacts facts;
  facts.machine = "x86_64";
  facts.env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("/home/player");
    if (name == "PATH") return std::string("/nonexistent");
    return std::nullopt;
  };
  if (wine) facts.configured_runner = "/usr/bin/wine";
  return host::linux_profile(facts);
}

// Both profiles live at namespace scope, so they outlast every context made from them.
const host::HostProfile with_wine = profile(true);
const host::HostProfile without_wine = profile(false);

app::session::SessionContext context(const host::HostProfile& p = with_wine) { return {p, packages()}; }

// A fake process list.
struct Processes final : host::ProcessList {
  std::vector<std::string> names;
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override { return names; }
};

// The result is dereferenced unchecked, so the overview must be one that can be written.
std::string json(const app::engines::EngineOverview& overview) { return *records::json::write_compact(overview); }

TEST(EngineOverview, ResolvesOrExplainsAndOffersTheFolderReborn) {
  // files are put into the folder and saved is the earlier choice handed in. Of the two expected
  // answers, resolved and error, each case sets exactly one.
  struct Case {
    std::vector<const char*> files;
    std::optional<EngineChoice> saved;
    std::optional<EngineChoice> resolved;
    std::optional<std::string> error;
  };
  // Two installed engines without a saved choice are left for the player to decide, and a saved
  // choice settles it. With no engine files and no choice the original game is taken. A saved
  // engine that is not there is reported and not replaced by another.
  const Case cases[] = {
      {{"openmohaa", "MOHAA.exe"},
       std::nullopt,
       std::nullopt,
       "both OpenMoHAA and Reborn are installed; choose which engine to use"},
      {{"openmohaa", "MOHAA.exe"}, EngineChoice::Reborn, EngineChoice::Reborn, std::nullopt},
      {{}, std::nullopt, EngineChoice::Original, std::nullopt},
      {{}, EngineChoice::Openmohaa, std::nullopt, "selected engine Openmohaa is not available"},
  };
  for (const auto& c : cases) {
    fakes::TempFolder game;
    game.folder("main");
    // MOHAA.exe needs the pinned text to count as Reborn, while the OpenMoHAA client is recognised
    // here whatever it contains.
    for (const char* file : c.files) game.write(file, std::string(file) == "MOHAA.exe" ? reborn_main : "x");
    auto overview = app::engines::engine_overview(game.path(), c.saved, context());
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->resolved, c.resolved);
    EXPECT_EQ(overview->selection_error, c.error);
    // rfind with position 0 can match only at the start, so a result of 0 means the JSON begins
    // with this text. The engine list is the same in all four cases: it tells what the host can
    // run, not what the folder holds.
    EXPECT_EQ(
        json(*overview).rfind(R"({"capabilities":{"platform":"linux","engines":["openmohaa","reborn","original"]})", 0),
        0u);
  }

  // The package follows from the data folders present: mainta adds sh and maintt adds bt to the
  // name, so main with both of them asks for mohreborn_aa_sh_bt.zip.
  const std::pair<std::vector<const char*>, const char*> games[] = {
      {{"main"}, "mohreborn_aa.zip"},
      {{"main", "mainta"}, "mohreborn_aa_sh.zip"},
      {{"main", "maintt"}, "mohreborn_aa_bt.zip"},
      {{"main", "mainta", "maintt"}, "mohreborn_aa_sh_bt.zip"},
  };
  for (const auto& [folders, filename] : games) {
    fakes::TempFolder game;
    for (const char* f : folders) game.folder(f);
    // The package name is worked out without Wine too; only supported and the engine list change.
    auto overview = app::engines::engine_overview(game.path(), std::nullopt, context(without_wine));
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->reborn.filename, filename);
    EXPECT_FALSE(overview->reborn.supported);
    EXPECT_EQ(overview->capabilities.engines, std::vector<EngineChoice>{EngineChoice::Openmohaa});
  }

  fakes::TempFolder nothing;
  // A folder that does not exist fails the whole call and does not come back as an empty overview.
  auto missing = app::engines::engine_overview(nothing / "absent", std::nullopt, context());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "install path is not a directory: " + (nothing / "absent").string());
}

// What the overview offers of Reborn, by whether the build carries the
// package's facts and whether the host runs Reborn: a build without them
// Each engine the host does not run comes with why, and a folder whose data
// folders hold none of the game's packages says which.
TEST(EngineOverview, SaysWhyAnEngineIsMissingAndWhichDataFolderIsEmpty) {
  // These names try out what counts as a game package. The map and the text file in main do not,
  // although one of them starts with pak. Pak1.PK3 in mainta does, so letter case is ignored, and
  // only main is reported as missing its packages.
  fakes::TempFolder game;
  game.write("main/maps/dm/mohdm1.bsp", "x");
  game.write("mainta/Pak1.PK3", "x");
  game.write("main/pak-notes.txt", "x");
  auto without = app::engines::engine_overview(game.path(), std::nullopt, context(without_wine));
  ASSERT_TRUE(without) << without.error();
  // Searched for as one piece of text, so the order of the engines and of the fields is pinned
  // along with the reasons.
  EXPECT_NE(json(*without).find(R"("unavailable":[{"engine":"reborn","reason":"Reborn needs Wine, which Quillmar )"
                                R"(did not find"},{"engine":"original","reason":"The original game needs Wine, which )"
                                R"(Quillmar did not find"}],"missing_packages":["main"],"damaged_state":null})"),
            std::string::npos)
      << json(*without);
  // A single package file is enough to take main off the list.
  game.write("main/PAK0.pk3", "x");
  auto with = app::engines::engine_overview(game.path(), std::nullopt, context(with_wine));
  ASSERT_TRUE(with) << with.error();
  EXPECT_TRUE(with->unavailable.empty());
  EXPECT_TRUE(with->missing_packages.empty());
}

// offers no package (no size, no digest) but still runs a Reborn folder.
TEST(EngineOverview, OffersRebornOnlyWithThePackagesFacts) {
  // Pins left at their defaults make a build without package facts. Version and file name are
  // still known in that case, but size and digest are not.
  const RebornPackages unpinned{RebornPins{}};
  // Two fields are references, which works because packages(), both profiles and unpinned outlive
  // the array.
  const struct {
    const char* what;
    const RebornPackages& reborn;
    const host::HostProfile& host;
    std::string offer;
  } cases[] = {
      {"pinned, Wine", packages(), with_wine,
       R"({"version":"Reborn 1.12","filename":"mohreborn_aa.zip","size":1000,"sha256":")" + std::string(64, '0') +
           R"(","supported":true,"packaged":true})"},
      {"pinned, no Wine", packages(), without_wine,
       R"({"version":"Reborn 1.12","filename":"mohreborn_aa.zip","size":1000,"sha256":")" + std::string(64, '0') +
           R"(","supported":false,"packaged":true})"},
      {"unpinned, Wine", unpinned, with_wine,
       R"({"version":"Reborn 1.12","filename":"mohreborn_aa.zip","size":0,"sha256":"","supported":false,"packaged":false})"},
      {"unpinned, no Wine", unpinned, without_wine,
       R"({"version":"Reborn 1.12","filename":"mohreborn_aa.zip","size":0,"sha256":"","supported":false,"packaged":false})"},
  };
  // supported needs both Wine and the package facts, so it is true in the first case alone,
  // whereas packaged follows the facts whatever the host has.
  for (const auto& c : cases) {
    fakes::TempFolder game;
    game.folder("main");
    auto overview = app::engines::engine_overview(game.path(), std::nullopt, {c.host, c.reborn});
    ASSERT_TRUE(overview) << c.what;
    EXPECT_EQ(*records::json::write_compact(overview->reborn), c.offer) << c.what;
  }
  // A folder running Reborn in a build without the facts: recognised,
  // chosen and switched to as in any build.
  fakes::TempFolder game;
  game.folder("main");
  game.write("MOHAA.exe", reborn_main);
  // The unpinned build has no digest to know the program by. The folder therefore gets a stash for
  // both engines, whose Reborn copy equals the program in use.
  game.write(".quillmar-engines/original/MOHAA.exe", "retail");
  game.write(".quillmar-engines/reborn/MOHAA.exe", reborn_main);
  auto overview = app::engines::engine_overview(game.path(), EngineChoice::Reborn, {with_wine, unpinned});
  ASSERT_TRUE(overview);
  EXPECT_TRUE(overview->inventory.reborn_installed);
  EXPECT_EQ(overview->resolved, EngineChoice::Reborn);
  Processes processes;
  // Reborn is already in place, yet choosing it again has to succeed and must not ask for package
  // facts.
  auto selected =
      app::engines::select_engine(game.path(), EngineChoice::Reborn, {with_wine, unpinned}, processes, false);
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(selected->resolved, EngineChoice::Reborn);
}

// A folder running Reborn whose original programs are stashed.
void reborn_folder(const fakes::TempFolder& game) {
  game.folder("main");
  game.write("MOHAA.exe", reborn_main);
  // A switch to the original game takes its program from here, so without this file there would be
  // nothing to put back.
  game.write(".quillmar-engines/original/MOHAA.exe", "retail");
}

TEST(SelectEngine, SwitchesAndAnswersTheNewOverview) {
  fakes::TempFolder game;
  reborn_folder(game);
  Processes processes;
  // The last argument says whether an engine install is under way; the gate test further down
  // passes true.
  auto selected = app::engines::select_engine(game.path(), EngineChoice::Original, context(), processes, false);
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(selected->resolved, EngineChoice::Original);
  EXPECT_EQ(selected->inventory.selected, EngineChoice::Original);
  // Reads the program itself, so the test shows that the switch reached the disk and not just the
  // answer.
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "retail");

  // OpenMoHAA is only resolved: nothing is written.
  game.write("openmohaa", "engine");
  auto open = app::engines::select_engine(game.path(), EngineChoice::Openmohaa, context(), processes, false);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->resolved, EngineChoice::Openmohaa);
  // The stored choice stays Original while the answer says OpenMoHAA, so the two may differ after
  // such a call.
  EXPECT_EQ(platform::engine::read_engine_state(game.path())->value().selected, EngineChoice::Original);

  // Without Wine the original game is not offered.
  auto refused =
      app::engines::select_engine(game.path(), EngineChoice::Reborn, context(without_wine), processes, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Reborn needs Wine, which Quillmar did not find");
}

TEST(SelectEngine, RefusesWhileTheGameRunsOrAnInstallHoldsTheGate) {
  fakes::TempFolder tmp;
  const auto copy = tmp / "MOHAA.exe";
  // A copy of sleep under the game's name gives a real process that the real process list can
  // find. It lies in another folder than the game, so the refusal goes by the program's name and
  // not by its place.
  fs::copy_file("/bin/sleep", copy);
  ::chmod(copy.c_str(), 0755);
  host::SystemLauncher launcher(std::nullopt);
  // Sleeps for 300 seconds, far longer than the test needs, so it is still running when the switch
  // is tried.
  auto child = launcher.start({copy, {"300"}, std::nullopt});
  ASSERT_TRUE(child);

  fakes::TempFolder game;
  reborn_folder(game);
  host::ProcProcessList processes;
  auto running = app::engines::select_engine(game.path(), EngineChoice::Original, context(), processes, false);
  (*child)->terminate();
  // The child is ended and waited for before the answer is asserted, because a failed ASSERT
  // leaves the test at once and would leave the child running.
  EXPECT_TRUE((*child)->wait_for(std::chrono::seconds(30)));
  ASSERT_FALSE(running);
  // The start and the name are checked apart, since the full list depends on what else runs on the
  // machine.
  EXPECT_EQ(running.error().rfind("close these game programs before changing engines: ", 0), 0u) << running.error();
  EXPECT_NE(running.error().find("MOHAA.exe"), std::string::npos);
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);

  Processes none;
  // With an empty process list, the install under way is the only reason left to refuse.
  auto gated = app::engines::select_engine(game.path(), EngineChoice::Original, context(), none, true);
  ASSERT_FALSE(gated);
  EXPECT_EQ(gated.error(), "another engine install is already running");
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
}

// The answer after a switch comes from the identified root itself, so a
// folder whose name is not UTF-8 is answered like any other.
TEST(SelectEngine, AFolderNameThatIsNotUtf8IsAnsweredAfterTheSwitch) {
  fakes::TempFolder parent;
  const fakes::TempFolder& holder = parent;
  // The bytes ff and fe never occur in UTF-8, but Linux takes file names as plain bytes, so the
  // folder can be made. A path turned into UTF-8 text and back along the way would no longer lead
  // to it.
  const fs::path odd = holder / "MOHAA \xff\xfe";
  fs::create_directories(odd / "main");
  std::ofstream(odd / "MOHAA.exe", std::ios::binary) << reborn_main;
  fs::create_directories(odd / ".quillmar-engines/original");
  std::ofstream(odd / ".quillmar-engines/original/MOHAA.exe", std::ios::binary) << "retail";
  Processes processes;
  auto selected = app::engines::select_engine(odd, EngineChoice::Original, context(), processes, false);
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(selected->resolved, EngineChoice::Original);
  EXPECT_EQ(fakes::read_file(odd / "MOHAA.exe"), "retail");
}

}  // namespace
