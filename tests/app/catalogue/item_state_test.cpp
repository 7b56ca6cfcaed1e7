#include "app/catalogue/item_state.hpp"

#include <gtest/gtest.h>

#include "app/installed/lookup.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::catalogue {
namespace {

namespace cat = core::content::catalogue;

cat::CatalogueEntry map_entry(std::uint64_t id, std::string file) {
  cat::CatalogueEntry entry;
  entry.id = id;
  entry.map_name = "obj/obj_team2";
  entry.file = cat::InstallableFile{std::move(file), "https://f/x", 1};
  return entry;
}

records::InstalledItem item(std::uint64_t id, const std::filesystem::path& path) {
  records::InstalledItem out;
  out.id = id;
  out.path = path;
  out.filename = path.filename().string();
  return out;
}

core::mapindex::MapIndex index_with(std::string key) {
  core::mapindex::MapIndex index;
  core::mapindex::MapRecord record;
  record.key = records::MapKey{key};
  record.name = key;
  index.maps.emplace(records::MapKey{key}, record);
  return index;
}

TEST(CatalogueItemState, RulesInOrder) {
  fakes::TempFolder temp;
  const auto main = temp.folder("game/main");
  const auto kept = temp.write("game/main/zz-kept.pk3", "x");
  const auto gone = main / "zz-gone.pk3";
  temp.folder("game/main/zz-dir.pk3");

  installed::BrowseContext context;
  context.folders = {main};
  // No file: unavailable even with a record item of its id whose file exists.
  context.items = {item(5, kept)};
  auto entry = map_entry(5, "zz-kept.pk3");
  entry.file.reset();
  EXPECT_EQ(item_state(context, entry), ItemState::Unavailable);

  // The id's file was deleted, but another item of the same name in other
  // capitals is there: installed.
  context.items = {item(5, gone), item(9, kept)};
  EXPECT_EQ(item_state(context, map_entry(5, "ZZ-KEPT.pk3")), ItemState::Installed);
  // An item whose path is now a folder does not count.
  context.items = {item(5, main / "zz-dir.pk3")};
  EXPECT_EQ(item_state(context, map_entry(5, "other.pk3")), ItemState::Available);

  // The record wins over the index; the index matches the map name's key.
  context.index = index_with("obj/obj_team2");
  context.items = {item(5, kept)};
  EXPECT_EQ(item_state(context, map_entry(5, "zz-kept.pk3")), ItemState::Installed);
  context.items.clear();
  auto spelled = map_entry(6, "new.pk3");
  spelled.map_name = "maps\\OBJ\\obj_team2.bsp";
  EXPECT_EQ(item_state(context, spelled), ItemState::Present);
  spelled.map_name.reset();
  EXPECT_EQ(item_state(context, spelled), ItemState::Available);

  // A package name in a data folder, compared in lower case.
  context.index.reset();
  context.package_names = {"zz-pack.pk3"};
  EXPECT_EQ(item_state(context, map_entry(7, "ZZ-Pack.PK3")), ItemState::Present);
  EXPECT_EQ(item_state(context, map_entry(7, "zz-other.pk3")), ItemState::Available);
}

// An item installed into another game folder can be neither used nor
// removed from this session: it does not make the entry "installed".
TEST(CatalogueItemState, CountsOnlyItemsInTheSessionsFolders) {
  fakes::TempFolder temp;
  const auto here = temp.folder("here/main");
  const auto elsewhere = temp.write("other/main/zz-map.pk3", "x");
  installed::BrowseContext context;
  context.folders = {here};
  context.items = {item(5, elsewhere)};
  EXPECT_EQ(item_state(context, map_entry(5, "zz-map.pk3")), ItemState::Available);
  EXPECT_FALSE(installed::find_by_id_or_name(context.items, 5, "zz-map.pk3", context.folders));
  EXPECT_TRUE(installed::find_by_id_or_name(context.items, 5, "zz-map.pk3", {elsewhere.parent_path()}));
}

}  // namespace
}  // namespace app::catalogue
