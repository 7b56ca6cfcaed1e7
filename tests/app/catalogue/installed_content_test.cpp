/*
 * Checks how recorded installs are listed, found and removed, using real files in a temporary game
 * folder. The fixture's install() writes a package and its record item together, and the tests
 * then change the file, the record or the session before calling list_installed, find_item or
 * remove_installed. The session's game decides which data folders count, so an item recorded
 * elsewhere is neither listed nor removable. A removal also needs the file to match its recorded
 * SHA-256, and it reports an event only when it succeeds.
 */
#include "app/catalogue/installed_content.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "app/installed/lookup.hpp"
#include "app/installed/record.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::catalogue {
namespace {

namespace fs = std::filesystem;
using records::CatalogueKind;
using records::EngineChoice;
using records::InstalledItem;
using records::TargetGame;

// A Spearhead folder (base data folder and the expansion's) and a record.
class InstalledContent : public ::testing::Test {
 protected:
  void SetUp() override {
    main = game.folder("game/main");
    mainta = game.folder("game/mainta");
    // Neither game used in these tests reads this folder, so packages recorded here stand for
    // installs outside the session.
    game.folder("game/maintt");
    game.write("game/MOHAA.exe", "retail program");
    game.write("game/moh_spearhead.exe", "retail program");
  }

  records::Session session(TargetGame which = TargetGame::Spearhead) const {
    return {(game / "game").string(), EngineChoice::Original, which};
  }

  // The file is written first because the hash is read back from disk. Path must lie below the
  // temporary folder, as it is made relative to it. Odd ids become mods and even ids maps, which
  // the removal test relies on when it expects a map for id 4.
  InstalledItem install(std::uint64_t id, const fs::path& path, std::string_view bytes, std::uint64_t at = 1) {
    game.write(fs::relative(path, game.path()).string(), bytes);
    InstalledItem item;
    item.id = id;
    item.kind = id % 2 ? CatalogueKind::Mod : CatalogueKind::Map;
    item.title = "T" + std::to_string(id);
    item.filename = path.filename().string();
    item.path = path;
    item.sha256 = installed::file_sha256(path).value();
    item.size = bytes.size();
    item.installed_at = at;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(installed::add_item(record, item));
    return item;
  }

  fakes::TempFolder game;
  fs::path main, mainta;
  // Nothing creates this file until the first install(), so a test can also see how an absent
  // record is treated. It is built from game, which must be declared earlier.
  fs::path record = game / "data/installed-content.json";
  host::HostProfile profile = host::windows_profile(std::nullopt);
  core::platform::reborn::RebornPackages reborn = session_tests::reborn_packages();
  session::SessionContext context{profile, reborn};
  std::vector<records::TelemetryEvent> events;
  std::function<void(records::TelemetryEvent)> report = [this](records::TelemetryEvent e) { events.push_back(e); };
};

TEST_F(InstalledContent, ListsOnlyTheSessionsFolders) {
  // An absent record file and no record path at all both list as empty, not as an error.
  EXPECT_EQ(list_installed(record, session(), context).value(), records::InstalledPayload{});
  EXPECT_EQ(list_installed(std::nullopt, session(), context).value(), records::InstalledPayload{});
  install(1, main / "a.pk3", "abc", 5);
  install(2, mainta / "b.pk3", "abcd", 6);
  install(3, game / "game/maintt/c.pk3", "x", 7);
  const auto spearhead = list_installed(record, session(), context).value();
  ASSERT_EQ(spearhead.items.size(), 2u);
  // The newest install comes first: id 2 was installed at 6, id 1 at 5. The total is 4 + 3 = 7
  // bytes; counting the package in maintt would make it 8.
  EXPECT_EQ(spearhead.items[0].id, 2u);
  EXPECT_EQ(spearhead.total_size, 7u);
  // The base game does not use the expansion's folder.
  EXPECT_EQ(list_installed(record, session(TargetGame::AlliedAssault), context).value().items.size(), 1u);
  auto gone =
      list_installed(record, {(game / "nowhere").string(), EngineChoice::Original, TargetGame::Spearhead}, context);
  EXPECT_EQ(gone.error(), "install path is not a directory: " + (game / "nowhere").string());
}

TEST_F(InstalledContent, FindsTheLastRecordedMatchInTheSessionsFolders) {
  const auto older = install(1, main / "Same.pk3", "abc");
  const auto later = install(2, mainta / "same.pk3", "abc");
  const std::vector<fs::path> both{main, mainta};
  // Both names match when ASCII case is ignored, so the later item wins. Limiting the folders to
  // main drops that item and leaves id 1.
  EXPECT_EQ(installed::find_item({older, later}, "SAME.PK3", both)->id, 2u);
  EXPECT_EQ(installed::find_item({older, later}, "SAME.PK3", {main})->id, 1u);
  // Not trimmed or folded beyond ASCII case; a file now a folder, or gone, or
  // deeper below a folder, does not match.
  EXPECT_FALSE(installed::find_item({older}, " same.pk3", both));
  auto deep = install(3, main / "sub/deep.pk3", "abc");
  EXPECT_FALSE(installed::find_item({deep}, "deep.pk3", both));
  fs::remove(older.path);
  fs::create_directory(older.path);
  EXPECT_FALSE(installed::find_item({older}, "same.pk3", {main}));
}

TEST_F(InstalledContent, RemovesTheInstalledFileAndItsRecordItem) {
  install(1, main / "Keep.pk3", "abc", 1);
  install(4, mainta / "Keep.pk3", "abcd", 2);
  // Both items match the name in capitals; the one recorded last, id 4 in mainta, is removed and
  // the other stays. The answer spells the name as recorded, not as asked.
  auto removed = remove_installed(record, session(), "KEEP.PK3", context, report);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removal_outcome_to_json(*removed).value(), R"({"filename":"Keep.pk3","state":"available"})");
  EXPECT_FALSE(fs::exists(mainta / "Keep.pk3"));
  EXPECT_TRUE(fs::exists(main / "Keep.pk3"));
  ASSERT_EQ(installed::load(record).size(), 1u);
  EXPECT_EQ(installed::load(record)[0].id, 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<records::telemetry_event::ContentRemoved>(events[0]).kind, CatalogueKind::Map);
}

TEST_F(InstalledContent, RefusalsLeaveFileAndRecordAlone) {
  const auto changed = install(1, main / "changed.pk3", "abc");
  // "abd" is as long as "abc", so the size still matches and only the hash reveals the change.
  game.write("game/main/changed.pk3", "abd");
  install(3, game / "game/maintt/other.pk3", "abc");
  struct Case {
    std::optional<fs::path> record;
    std::string filename;
    std::string text;
  };
  // In order: no record path, a record that does not exist, an item outside the session's folders,
  // and an item whose bytes have changed.
  const std::vector<Case> cases{
      {std::nullopt, "changed.pk3", "Quillmar cannot read its list of installs."},
      {game / "data/none.json", "changed.pk3", "Quillmar did not install this in your game folder."},
      {record, "other.pk3", "Quillmar did not install this in your game folder."},
      {record, "changed.pk3", "This file changed since Quillmar installed it, so Quillmar left it in place."},
  };
  for (const auto& c : cases) {
    auto refused = remove_installed(c.record, session(), c.filename, context, report);
    ASSERT_FALSE(refused) << c.filename;
    EXPECT_EQ(refused.error(), c.text);
  }
  EXPECT_TRUE(fs::exists(changed.path));
  EXPECT_EQ(installed::load(record).size(), 2u);
  EXPECT_TRUE(events.empty());
}

// A full disk used to answer success with the record unchanged, so the
// record named a file that was gone.
TEST_F(InstalledContent, ARecordThatCannotBeRewrittenFailsTheRemoval) {
  // Fails like rename on a full disk: it returns -1 with errno set, and the expected error text is
  // built from that same code.
  struct NoRename : host::FileOps {
    int rename(const fs::path&, const fs::path&) override {
      errno = ENOSPC;
      return -1;
    }
  } ops;
  const auto item = install(2, main / "a.pk3", "abc");
  const std::string before = fakes::read_file(record);
  auto refused = remove_installed(record, session(), "a.pk3", context, report, ops);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            std::string(record_failed_prefix) + std::error_code(ENOSPC, std::generic_category()).message());
  // The package must survive when the record cannot be saved, so that disk and record still agree
  // and the item can be listed again.
  EXPECT_TRUE(fs::exists(item.path));
  EXPECT_EQ(fakes::read_file(record), before);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(list_installed(record, session(), context).value().items.size(), 1u);
}

// A server's package that displaced the game's own file: the list says its
// removal puts that file back, and the removal does; the game has the file
// again, so entries of that name are "present".
TEST_F(InstalledContent, RemovingAServerPackagePutsTheGamesFileBack) {
  // The game's own file under its set-aside name. The record item points to it through
  // replaced_original, which is what makes a restore possible.
  const auto aside = game.write("game/main/pak0.pk3.replaced-1700000000", "the game's own");
  game.write("game/main/pak0.pk3", "the server's");
  ASSERT_TRUE(installed::add_item(record, [&] {
    InstalledItem item;
    item.filename = "pak0.pk3";
    item.path = main / "pak0.pk3";
    item.sha256 = installed::file_sha256(item.path).value();
    // The length of "the server's", set by hand because this item does not go through install().
    item.size = 12;
    item.installed_at = 3;
    item.replaced_original = aside;
    return item;
  }()));
  const auto listed = list_installed(record, session(), context).value();
  ASSERT_EQ(listed.items.size(), 1u);
  EXPECT_TRUE(listed.items[0].restores_original);
  // The hash still matches, so changed is false; restores_original follows from the recorded file
  // that was set aside.
  EXPECT_NE(installed_payload_to_json(listed).value().find(R"("changed":false,"restores_original":true)"),
            std::string::npos);

  auto removed = remove_installed(record, session(), "pak0.pk3", context, report);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removal_outcome_to_json(*removed).value(), R"({"filename":"pak0.pk3","state":"present"})");
  EXPECT_EQ(fakes::read_file(main / "pak0.pk3"), "the game's own");
  // The set-aside file must not remain as a second copy once its content is back under the game's
  // name.
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(installed::load(record).empty());
  EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace app::catalogue
