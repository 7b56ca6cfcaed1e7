/*
 * Runs the engine overlay against throwaway game folders and checks what is left on disk. Most
 * tests write fake programs, call overlay(), and compare program contents, the stash of originals,
 * the state file or the returned error. The Reborn programs are short texts, and their digests are
 * pinned in packages(), so the overlay and the inventory judge them by the same pins. Failures are
 * provoked through a FileOps that fails, a tiny file system or a child with fewer rights, and the
 * tests then look for leftovers as well as for the error.
 */
#include "platform/engine/overlay.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/platform/package/package.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/state_file.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/small_disk.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using core::platform::reborn::OverlayFile;
using core::platform::reborn::RebornPackage;
using core::platform::reborn::RebornPackages;
using core::platform::reborn::RebornPins;
using Verdict = RunningPrograms::Verdict;
namespace fs = std::filesystem;

constexpr std::string_view reborn_main = "reborn build of the base game";
constexpr std::string_view reborn_spearhead = "reborn build of spearhead";

std::string digest_of(std::string_view text) {
  // The cast views the characters as bytes without copying them, so the span is valid only as long
  // as the text is.
  return core::platform::package::sha256_hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

OverlayFile overlay_file(std::string name, std::string_view text) {
  // The digest comes from the same text as the bytes, so a file made here agrees with its own
  // digest.
  return {std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()), digest_of(text)};
}

const RebornPackages& packages() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for every
  // test.
  static const RebornPackages made = [] {
    RebornPins pins;
    pins.raw_host = "raw.example.test";
    pins.source_commit = std::string(40, 'c');
    for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
    // The first two digests match the texts that `files` carries; the third matches no program in
    // these tests.
    pins.program_digests = {digest_of(reborn_main), digest_of(reborn_spearhead), std::string(64, 'd')};
    return RebornPackages(std::move(pins));
  }();
  return made;
}

const EngineCapabilities all_engines{EnginePlatform::Linux,
                                     {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}};
const RunningPrograms clear{Verdict::Clear, {}};

// The package of the base game and Spearhead, as the unpacking gives it.
const std::vector<OverlayFile> files{overlay_file("moh_spearhead.exe", reborn_spearhead),
                                     overlay_file("MOHAA.exe", reborn_main)};

records::Result<std::optional<StateRepair>, EngineError> overlay(const fs::path& game,
                                                                 host::FileOps& ops = host::system_file_ops(),
                                                                 const RunningPrograms& running = clear) {
  // Package 1 is the one with two programs, matching `files`; the full disk test uses package 0
  // with MOHAA.exe alone.
  return apply_engine_overlay(game, packages().package(1), files, running, all_engines, packages(), {}, ops);
}

std::size_t entries(const fs::path& folder) {
  // With an error code the iterator does not throw: a folder that is missing or unreadable counts
  // as 0, the same as an empty one. Subfolders count as one entry and are not entered.
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Nothing whose name is a temporary one anywhere below the engines folder.
void expect_no_temporary_files(const fs::path& game) {
  // A missing engines folder ends the loop at once, so the check also holds after a refusal that
  // made nothing.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(engines_folder(game), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    EXPECT_EQ(it->path().filename().string().find(".quillmar-tmp-"), std::string::npos) << it->path();
}

StateFile state_of(const fs::path& game) {
  auto state = read_engine_state(game);
  // Two layers are tested: the read succeeded, and there was a state to read. EXPECT is used
  // because ASSERT cannot return from a function with a value; the empty state below lets the test
  // go on without dereferencing nothing.
  EXPECT_TRUE(state && *state);
  return state && *state ? **state : StateFile{};
}

TEST(EngineOverlay, FirstOverlayStashesTheOriginalsInPlaceAndRecordsThePackage) {
  fakes::TempFolder game;
  game.write("mohaa.exe", "retail");
  game.write("moh_spearhead.exe", "retail spearhead");
  ASSERT_TRUE(overlay(game.path()));

  // The folder's own spelling is replaced, never joined by a second one.
  EXPECT_EQ(fakes::read_file(game / "mohaa.exe"), reborn_main);
  EXPECT_FALSE(fs::exists(game / "MOHAA.exe"));
  EXPECT_EQ(entries(game.path()), 3u);  // two programs and the engines folder
  EXPECT_EQ(fakes::read_file(game / "moh_spearhead.exe"), reborn_spearhead);
  const fs::path engines = engines_folder(game.path());
  // The stash uses the package's spelling, although the game folder spelled this program
  // mohaa.exe.
  EXPECT_EQ(fakes::read_file(engines / "original" / "MOHAA.exe"), "retail");
  EXPECT_EQ(fakes::read_file(engines / "original" / "moh_spearhead.exe"), "retail spearhead");
  EXPECT_EQ(fakes::read_file(engines / "reborn" / "MOHAA.exe"), reborn_main);

  const StateFile state = state_of(game.path());
  EXPECT_EQ(state.selected, EngineChoice::Reborn);
  EXPECT_EQ(state.original.at("MOHAA.exe").sha256, digest_of("retail"));
  EXPECT_EQ(state.original.at("moh_spearhead.exe").sha256, digest_of("retail spearhead"));
  ASSERT_TRUE(state.reborn);
  EXPECT_EQ(state.reborn->version, "Reborn 1.12");
  EXPECT_EQ(state.reborn->source_commit, std::string(40, 'c'));
  EXPECT_EQ(state.reborn->filename, "mohreborn_aa_sh.zip");
  EXPECT_EQ(state.reborn->files.size(), 2u);
  EXPECT_EQ(state.reborn->files.at("MOHAA.exe").sha256, digest_of(reborn_main));
  expect_no_temporary_files(game.path());

  // Reads the finished folder back through the inventory, given the same pins the overlay had.
  const auto inventory = inspect_engine_state(game.path(), EnginePlatform::Linux, packages());
  EXPECT_TRUE(inventory.reborn_installed);
  EXPECT_TRUE(inventory.reborn_current);

  // Again: the programs are Reborn's, so nothing more is stashed.
  ASSERT_TRUE(overlay(game.path()));
  EXPECT_EQ(state_of(game.path()), state);
  // Had the second run stashed again, this would hold Reborn's build and the retail program would
  // be lost.
  EXPECT_EQ(fakes::read_file(engines / "original" / "MOHAA.exe"), "retail");
}

TEST(EngineOverlay, AnEarlierOriginalStaysAndAMissingProgramIsOnlyAdded) {
  fakes::TempFolder game;
  game.write("MOHAA.exe", "patched by someone");
  game.write(".quillmar-engines/original/mohaa.exe", "retail");
  ASSERT_TRUE(overlay(game.path()));
  EXPECT_EQ(fakes::read_file(game / ".quillmar-engines/original/mohaa.exe"), "retail");
  // The stashed mohaa.exe counts as the original of MOHAA.exe despite its case, so the patched
  // program is not stashed beside it. Spearhead was absent from the game folder and has no
  // original to keep.
  EXPECT_EQ(entries(game / ".quillmar-engines/original"), 1u);
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
  EXPECT_EQ(fakes::read_file(game / "moh_spearhead.exe"), reborn_spearhead);
  // Originals are recorded by the overlay that stashes them, and this one stashed none.
  EXPECT_TRUE(state_of(game.path()).original.empty());
}

TEST(EngineOverlay, RefusalsBeforeAnyProgramIsTouched) {
  {
    fakes::TempFolder game;
    game.write("MOHAA.exe", "retail");
    auto running = overlay(game.path(), host::system_file_ops(), RunningPrograms{Verdict::Running, {"MOHAA.exe"}});
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().kind, EngineErrorKind::GamesRunning);
    // The refusal comes before even the engines folder is made.
    EXPECT_FALSE(fs::exists(engines_folder(game.path())));
  }
  {
    // A pipe named as the program is refused, not waited on.
    fakes::TempFolder game;
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open would
    // hang the test here.
    ASSERT_EQ(::mkfifo((game / "MOHAA.exe").c_str(), 0644), 0);
    auto pipe = overlay(game.path());
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().kind, EngineErrorKind::Filesystem);
    EXPECT_EQ(pipe.error().path, game / "MOHAA.exe");
    expect_no_temporary_files(game.path());
  }
}

// Fails the second write of the stash copy, half-way through the program.
class FailSecondWrite : public host::FileOps {
 public:
  ssize_t write(int fd, const void* data, std::size_t size) override {
    // The count runs over all files written through this object. It hits the stash copy because
    // that is the first file written and is too long for one write.
    if (++writes_ == 2) {
      // Callers read errno after -1, as with the system call, so it has to be set before
      // returning.
      errno = ENOSPC;
      return -1;
    }
    return FileOps::write(fd, data, size);
  }

 private:
  int writes_ = 0;
};

TEST(EngineOverlay, AStashCopyFailingPartWayLeavesNoStashFile) {
  fakes::TempFolder game;
  // Long enough that copying takes more than one write; a short text such as "retail" would be
  // finished before the failure.
  const std::string retail(200'000, 'r');
  game.write("MOHAA.exe", retail);
  FailSecondWrite ops;
  auto failed = overlay(game.path(), ops);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, EngineErrorKind::Filesystem);
  EXPECT_EQ(failed.error().path, game / ".quillmar-engines/original/MOHAA.exe");
  EXPECT_EQ(entries(game / ".quillmar-engines/original"), 0u);
  // The program in the game folder is replaced only once its stash copy is complete, so a failed
  // copy leaves it intact.
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), retail);
  expect_no_temporary_files(game.path());
  EXPECT_FALSE(fs::exists(state_file_path(game.path())));

  // A later overlay stashes the whole original.
  ASSERT_TRUE(overlay(game.path()));
  EXPECT_EQ(fakes::read_file(game / ".quillmar-engines/original/MOHAA.exe"), retail);
}

// Everything below a folder, one line each: its relative path, and the
// contents of a file.
std::string listing(const fs::path& folder) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string line = fs::relative(it->path(), folder).string();
    // Sixteen characters keep a failure message readable: the 8 KiB program shows as "MOHAA.exe =
    // oooooooooooooooo".
    if (it->is_regular_file()) line += " = " + fakes::read_file(it->path()).substr(0, 16);
    lines.push_back(std::move(line));
  }
  // Directory order is unspecified, so two listings compare equal only when sorted.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// An overlay onto a full disk says so and takes away what it made: the
// stashed original, the stash folders, the engines folder; a damaged state
// file it would have set aside stays where it was. The disk is a 64 KiB
// file system of the child's own; skipped where the machine makes no
// namespaces.
TEST(EngineOverlay, AFullDiskLeavesTheFolderAsItWas) {
  // The original takes 8 KiB and its stash copy 8 more, which fits in 64 KiB; adding these 56
  // would need 72. The disk therefore fills after there is something to take away.
  const std::string big_main(56 * 1024, 'R');
  const std::vector<OverlayFile> big{overlay_file("MOHAA.exe", big_main)};
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "with a damaged state file" : "without a state file");
    fakes::TempFolder base;
    const fs::path game = base.folder("game");
    // The work runs in a child, so its findings come back as text and are compared in the parent.
    const auto said = fakes::on_small_disk(game, [&] {
      std::ofstream(game / "MOHAA.exe") << std::string(8 * 1024, 'o');
      if (damaged) {
        fs::create_directories(game / ".quillmar-engines");
        // The unnamed stream closes at the end of the statement, so the contents are on disk
        // before the listing is taken.
        std::ofstream(game / ".quillmar-engines/state.json") << "{cut";
      }
      const std::string before = listing(game);
      auto done = apply_engine_overlay(game, packages().package(0), big, clear, all_engines, packages());
      std::string text =
          done ? "installed" : fmt_engine_error(done.error(), host::linux_profile({"x86_64", {}, std::nullopt}));
      // A changed folder lengthens the text, which fails the comparison below and shows what was
      // left.
      if (listing(game) != before) text += "; the folder changed:\n" + listing(game);
      return text;
    });
    // Only missing namespaces skip the test; another failure to set up the disk fails it on the
    // next line.
    if (!said && said.error() == fakes::SmallDiskError::NoNamespaces) GTEST_SKIP() << fakes::message(said.error());
    ASSERT_TRUE(said) << fakes::message(said.error());
    EXPECT_EQ(*said,
              "filesystem operation failed at " + (game / ".quillmar-engines").string() + ": No space left on device");
  }
}

TEST(EngineOverlay, AFolderTheUserMayNotWriteIsProtected) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  fakes::TempFolder game;
  game.write("MOHAA.exe", "retail");
  ::chmod(game.path().c_str(), 0755);
  const fs::path& root = game.path();
  EXPECT_EQ(fakes::run_bounded_in_child(
                [&root] {
                  // The group goes first: once the user id is given up, the process may no longer
                  // change its group. Neither can be regained, hence the child.
                  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
                  auto done = overlay(root);
                  // The child reports a single bool, so all conditions are joined; `!done` comes
                  // first because error() may be read only after a failure.
                  return !done && done.error().kind == EngineErrorKind::Protected &&
                         done.error().path == root / ".quillmar-engines/original" &&
                         fmt_engine_error(done.error(), host::linux_profile({"x86_64", {}, "/usr/bin/wine"})) ==
                             "Your system protects " + (root / ".quillmar-engines/original").string() +
                                 ", so Quillmar cannot change files there. Make a writable copy of the game "
                                 "folder first.";
                },
                60),
            "passed");
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), "retail");
  EXPECT_FALSE(fs::exists(engines_folder(root)));
}

TEST(EngineOverlay, InstallOperationsFollowTheFoldersSpelling) {
  fakes::TempFolder game;
  game.write("Moh_Spearhead.EXE", "retail");
  // Nothing is copied and the stash folder is never made; this only works out the pairs, in the
  // order of `files`.
  const auto pairs = overlay_install_operations(files, game / "stash", game.path());
  ASSERT_EQ(pairs.size(), 2u);
  // The source keeps the package's spelling, while the target takes the one found in the game
  // folder.
  EXPECT_EQ(pairs[0], (CopyPair{game / "stash" / "moh_spearhead.exe", game / "Moh_Spearhead.EXE"}));
  // With no such program in the folder, the target falls back to the package's spelling.
  EXPECT_EQ(pairs[1], (CopyPair{game / "stash" / "MOHAA.exe", game / "MOHAA.exe"}));
}

}  // namespace
}  // namespace platform::engine
