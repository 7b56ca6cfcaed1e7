/*
 * Checks how an engine inventory is read from a game folder and how one engine is then chosen. The
 * tests lay out programs, stash folders and a state file in a temporary folder, then compare the
 * serialized inventory, the chosen engine's wire name or the error text. The helpers share one set
 * of pins whose first two program digests are computed from marker strings, so a file counts as a
 * pinned Reborn program when its bytes equal a marker. The state file adds a saved choice and a
 * receipt, which decides how far the Reborn stash is recognised. The last test covers the JSON
 * forms of the choice itself.
 */
#include "platform/engine/inventory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/engine/state_file.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

using core::platform::reborn::RebornPackages;
using core::platform::reborn::RebornPins;

constexpr std::string_view reborn_main = "reborn build of the base game";
constexpr std::string_view reborn_spearhead = "reborn build of spearhead";
// Forty characters, the length of a full SHA-1 commit in hex. A receipt with this commit belongs
// to the pinned build; one with forty times 'a' belongs to another.
const std::string pinned_commit(40, 'c');

// Hashes through a real file because file_sha256 takes a path. A failed read gives an empty string
// instead of stopping the test.
std::string sha256_of(std::string_view text) {
  fakes::TempFolder folder;
  auto digest = file_sha256(folder.write("f", text));
  return digest ? *digest : std::string();
}

RebornPackages packages() {
  RebornPins pins;
  pins.raw_host = "raw.example.test";
  pins.source_commit = pinned_commit;
  for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
  // The order counts: base game first, Spearhead second. No file written in these tests is meant
  // to match the third digest.
  pins.program_digests = {sha256_of(reborn_main), sha256_of(reborn_spearhead), std::string(64, 'd')};
  return RebornPackages(std::move(pins));
}

// Allows all three engines, so a refusal under this default comes from the folder or the saved
// state and not from the platform.
const EngineCapabilities windows_engines{EnginePlatform::Windows,
                                         {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}};

std::string inventory_json(const fakes::TempFolder& game) {
  return serialize_engine_inventory(inspect_engine_state(game.path(), EnginePlatform::Windows, packages()));
}

// Folds success and failure into one string, so a test can compare either with a literal. Errors
// are formatted with the Windows profile even when other capabilities are passed; "macOS" in an
// expected text therefore comes from the error itself.
std::string resolved(const fakes::TempFolder& game, std::optional<EngineChoice> request,
                     const EngineCapabilities& capabilities = windows_engines) {
  auto engine = resolve_engine(game.path(), request, capabilities, packages());
  if (!engine) return fmt_engine_error(engine.error(), host::windows_profile(std::nullopt));
  return std::string(records::json::wire_name_of(*engine));
}

// A state file with a Reborn receipt whose stash holds the receipt's files.
void write_receipt(const fakes::TempFolder& game, std::string commit, records::ReceiptMap files) {
  // Only the state file is written here; the caller puts the stashed programs in place. Reborn is
  // also saved as the selected engine, which shows up as "selected" in the inventory.
  StateFile state;
  state.selected = EngineChoice::Reborn;
  state.reborn = records::RebornReceipt{"Reborn 1.11", std::move(commit), "mohreborn_aa.zip", std::string(64, 'e'),
                                        std::move(files)};
  // ASSERT_TRUE returns from this helper only, so after a failed write the calling test still goes
  // on.
  ASSERT_TRUE(write_engine_state(game.path(), state));
}

TEST(EngineInventory, AnEmptyFolderHoldsNothingAndRunsTheOriginalGame) {
  fakes::TempFolder game;
  EXPECT_EQ(inventory_json(game), R"({"original_installed":false,"openmohaa_installed":false,"reborn_installed":false,)"
                                  R"("reborn_current":false,"reborn_build":{"state":"absent"},"selected":null})");
  // Without a request the original game is the fallback even though the inventory reports it as
  // not installed. An explicit request for it is stricter, as RequestsAndSavedChoices shows.
  EXPECT_EQ(resolved(game, std::nullopt), "original");
}

TEST(EngineInventory, RebornProgramsInTheFolderAreTheCurrentBuild) {
  fakes::TempFolder game;
  // There is no receipt here: in the game folder itself, a digest equal to a pinned one is enough
  // to make the build current.
  game.write("MOHAA.exe", reborn_main);
  auto inventory = inspect_engine_state(game.path(), EnginePlatform::Windows, packages());
  EXPECT_TRUE(std::holds_alternative<records::RebornCurrent>(inventory.reborn_build));
  EXPECT_TRUE(inventory.reborn_current && inventory.reborn_installed);
  // MOHAA.exe is also the name of the original program, so contents and not the name decide which
  // of the two is installed.
  EXPECT_FALSE(inventory.original_installed);
  EXPECT_FALSE(inventory.selected);

  // A program of the original game beside it, found in any letter case.
  game.write("MOH_Spearhead.EXE", "retail spearhead");
  EXPECT_TRUE(inspect_engine_state(game.path(), EnginePlatform::Windows, packages()).original_installed);
  // Or one kept in the original stash.
  fakes::TempFolder stashed;
  stashed.write("MOHAA.exe", reborn_main);
  stashed.write(".quillmar-engines/original/MOHAA.exe", "retail");
  EXPECT_TRUE(inspect_engine_state(stashed.path(), EnginePlatform::Windows, packages()).original_installed);
}

TEST(EngineInventory, RebornReceipts) {
  const std::string stashed_main = sha256_of(reborn_main);
  {
    SCOPED_TRACE("a verified stash of another build");
    fakes::TempFolder game;
    // These bytes match no pin, so the file counts as the original game. Reborn is then reported
    // as installed because of the stash alone.
    game.write("MOHAA.exe", "retail");
    game.write(".quillmar-engines/reborn/MOHAA.exe", reborn_main);
    write_receipt(game, std::string(40, 'a'), {{"MOHAA.exe", {stashed_main}}});
    EXPECT_EQ(inventory_json(game),
              R"({"original_installed":true,"openmohaa_installed":false,"reborn_installed":true,)"
              R"("reborn_current":false,"reborn_build":{"state":"known_other","version":"Reborn 1.11"},)"
              R"("selected":"reborn"})");
  }
  {
    SCOPED_TRACE("a verified stash of the pinned build");
    fakes::TempFolder game;
    game.write(".quillmar-engines/reborn/MOHAA.exe", reborn_main);
    // Same stash and digest as in the block before; only the commit differs, and that turns
    // known_other into current.
    write_receipt(game, pinned_commit, {{"MOHAA.exe", {stashed_main}}});
    auto inventory = inspect_engine_state(game.path(), EnginePlatform::Windows, packages());
    EXPECT_TRUE(std::holds_alternative<records::RebornCurrent>(inventory.reborn_build));
    EXPECT_TRUE(inventory.reborn_current);
  }
  {
    SCOPED_TRACE("an empty receipt");
    fakes::TempFolder game;
    game.write("MOHAA.exe", "retail");
    // The commit is the pinned one, but a receipt that lists no files verifies nothing, so the
    // build stays unknown.
    write_receipt(game, pinned_commit, {});
    EXPECT_NE(inventory_json(game).find(R"("reborn_build":{"state":"unknown"})"), std::string::npos);
  }
  {
    SCOPED_TRACE("a stashed Reborn program without a receipt");
    fakes::TempFolder game;
    // These bytes equal the second pinned digest, yet in the stash that is not enough: without a
    // receipt the build is unknown.
    game.write(".quillmar-engines/reborn/moh_spearhead.exe", reborn_spearhead);
    EXPECT_NE(inventory_json(game).find(R"("reborn_build":{"state":"unknown"})"), std::string::npos);
  }
  {
    SCOPED_TRACE("a malformed state file counts as none");
    fakes::TempFolder game;
    // The JSON breaks off after the key. Inspection still gives an inventory, with no saved
    // choice, instead of an error.
    game.write(".quillmar-engines/state.json", "{\"format\": ");
    EXPECT_NE(inventory_json(game).find(R"("selected":null)"), std::string::npos);
  }
}

TEST(EngineInventory, ReceiptKeysOutsideTheStashNeverVerify) {
  EXPECT_TRUE(is_plain_relative_path("MOHAA.exe"));
  // A backslash is accepted as a separator inside a path, but not at its start, as "\\x" below
  // shows.
  EXPECT_TRUE(is_plain_relative_path("sub\\dir/file.dll"));
  // Refused are empty and absolute paths, drive prefixes even without a slash, empty, "." and ".."
  // segments, and control characters such as a tab.
  for (const char* key : {"", "/etc/passwd", "\\x", "C:x", "c:\\windows", "..", "../state.json", "a/../../b", "a//b",
                          "./a", "a/.", "tab\there"})
    EXPECT_FALSE(is_plain_relative_path(key)) << key;

  // Each of these would, taken as a path, name a real file with the right
  // digest (or block on a pipe); none of them makes the stash verify.
  fakes::TempFolder game;
  const auto outside = game.write("outside.bin", reborn_main);
  // Writing this file creates the stash folder, which must exist before the pipe and the link can
  // be made in it.
  game.write(".quillmar-engines/reborn/keep", "");
  const std::string digest = sha256_of(reborn_main);
  const std::string stash = (game / ".quillmar-engines/reborn").string();
  ASSERT_EQ(::mkfifo((stash + "/pipe").c_str(), 0600), 0);
  // "link" and "pipe" are plain relative names, so the path check alone would let them through;
  // the kind of file has to be checked too.
  std::filesystem::create_symlink(outside, stash + "/link");
  for (const std::string& key :
       {outside.string(), std::string("../../outside.bin"), std::string("pipe"), std::string("link")}) {
    // Commit and digest are both right, so the key is the one thing that keeps the build from
    // being current.
    write_receipt(game, pinned_commit, {{key, {digest}}});
    auto inventory = inspect_engine_state(game.path(), EnginePlatform::Windows, packages());
    EXPECT_TRUE(std::holds_alternative<records::RebornUnknown>(inventory.reborn_build)) << key;
    EXPECT_FALSE(inventory.reborn_current) << key;
  }
}

TEST(EngineResolution, WithoutARequestOrSavedChoice) {
  const struct {
    bool openmohaa;
    bool reborn;
    const char* result;
  } rows[] = {
      {false, false, "original"},
      {true, false, "openmohaa"},
      {false, true, "reborn"},
      {true, true, "both OpenMoHAA and Reborn are installed; choose which engine to use"},
  };
  for (const auto& row : rows) {
    fakes::TempFolder game;
    // OpenMoHAA is recognised by its file name with any contents, while MOHAA.exe needs the marker
    // bytes to count as Reborn. With both present the choice is left to the user.
    if (row.openmohaa) game.write("openmohaa.exe", "engine");
    if (row.reborn) game.write("MOHAA.exe", reborn_main);
    EXPECT_EQ(resolved(game, std::nullopt), row.result) << row.openmohaa << row.reborn;
  }
}

TEST(EngineResolution, RequestsAndSavedChoices) {
  fakes::TempFolder both;
  both.write("openmohaa.exe", "engine");
  both.write("MOHAA.exe", reborn_main);
  EXPECT_EQ(resolved(both, EngineChoice::Openmohaa), "openmohaa");
  StateFile saved;
  saved.selected = EngineChoice::Reborn;
  ASSERT_TRUE(write_engine_state(both.path(), saved));
  // The saved choice settles what would otherwise be the "both are installed" error.
  EXPECT_EQ(resolved(both, std::nullopt), "reborn");

  fakes::TempFolder plain;
  saved.selected = EngineChoice::Openmohaa;
  ASSERT_TRUE(write_engine_state(plain.path(), saved));
  // A saved engine that is gone gives an error. It does not fall back to the original game, as a
  // folder without a saved choice would.
  EXPECT_EQ(resolved(plain, std::nullopt),
            "saved engine Openmohaa is no longer available; choose another engine explicitly");
  EXPECT_EQ(resolved(plain, EngineChoice::Reborn), "selected engine Reborn is not available");
  // The original game runs on request only where its programs are.
  EXPECT_EQ(resolved(plain, EngineChoice::Original), "selected engine Original is not available");
  plain.write("mohaa.exe", "retail");
  EXPECT_EQ(resolved(plain, EngineChoice::Original), "original");

  // A Reborn build that cannot be tied to a known one still runs on request.
  plain.write(".quillmar-engines/reborn/MOHAA.exe", "something");
  EXPECT_EQ(resolved(plain, EngineChoice::Reborn), "reborn");

  const EngineCapabilities mac{EnginePlatform::Macos, {EngineChoice::Openmohaa}};
  // Reborn is present in this folder's stash by now, so the refusal comes from the platform's
  // engine list.
  EXPECT_EQ(resolved(plain, EngineChoice::Reborn, mac), "Reborn is not supported on macOS");
  const EngineCapabilities none{EnginePlatform::Unsupported, {}};
  fakes::TempFolder empty;
  EXPECT_EQ(resolved(empty, std::nullopt, none), "this host supports no Quillmar engine");
  // Where OpenMoHAA is the one supported engine, an empty folder reports it as missing instead of
  // falling back to the original game.
  EXPECT_EQ(resolved(empty, std::nullopt, mac), "selected engine Openmohaa is not available");
}

TEST(EngineInventoryJson, EngineChoiceValuesAndReading) {
  EXPECT_EQ(engine_choice_to_value(EngineChoice::Openmohaa).as_string(), "openmohaa");
  // Names are matched with exact letter case, so the capital R is refused.
  auto refused = match_engine_choice_name("Reborn");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown variant `Reborn`, expected one of `original`, `openmohaa`, `reborn`");
  using records::json::Value;
  EXPECT_EQ(*deserialize_engine_choice_value(Value("reborn")), EngineChoice::Reborn);
  // Numbers are read as positions in the order original, openmohaa, reborn: 1 gives openmohaa, and
  // 3 is the first value out of range.
  EXPECT_EQ(*deserialize_engine_choice_value(Value(std::uint64_t{1})), EngineChoice::Openmohaa);
  EXPECT_EQ(deserialize_engine_choice_value(Value(std::uint64_t{3})).error(),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  EXPECT_EQ(deserialize_engine_choice_value(Value(true)).error(),
            "invalid type: boolean `true`, expected variant identifier");
  records::RebornInstallResult result{EngineChoice::Reborn, {}, std::nullopt};
  auto text = records::json::write_compact(result);
  ASSERT_TRUE(text);
  // The expected prefix is 32 characters long; the inventory's own fields after it are left
  // unchecked.
  EXPECT_EQ(text->substr(0, 32), R"({"engine":"reborn","inventory":{)");
}

}  // namespace
}  // namespace platform::engine
