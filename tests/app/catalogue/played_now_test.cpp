#include "app/catalogue/played_now.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace app::catalogue {
namespace {

namespace cat = core::content::catalogue;
using core::mapindex::MapSource;

void add_map(core::mapindex::MapIndex& index, std::string key, std::vector<std::pair<MapSource, std::string>> places) {
  core::mapindex::MapRecord record;
  record.key = records::MapKey{key};
  record.name = key;
  for (auto& [source, path] : places) record.providers.push_back({source, {}, "/g/main/" + path, "maps/" + key + ".bsp"});
  index.maps.emplace(records::MapKey{key}, std::move(record));
}

TEST(PlayedNow, TheStockTestLooksOnlyAtTheFirstPlace) {
  struct Case {
    MapSource source;
    std::string path;
    bool stock;
  };
  const Case cases[] = {
      {MapSource::Archive, "pak0.pk3", true},     {MapSource::Archive, "PaK12.PK3", true},
      {MapSource::Archive, "pak.pk3", false},     {MapSource::Archive, "pak5a.pk3", false},
      {MapSource::Archive, "custom.pk3", false},  {MapSource::Folder, "pak0.pk3dir", false},
      {MapSource::Archive, "pak0.x.pk3", false},  {MapSource::Archive, "xpak0.pk3", false},
  };
  for (const auto& c : cases) {
    core::mapindex::MapIndex index;
    add_map(index, "dm/x", {{c.source, c.path}, {MapSource::Archive, "pak1.pk3"}});
    EXPECT_EQ(is_stock_pak_name(index.maps.begin()->second), c.stock) << c.path;
  }
}

TEST(PlayedNow, KeepsTheFirstFortyQualifyingNamesOnePerMap) {
  core::mapindex::MapIndex index;
  add_map(index, "dm/mohdm1", {{MapSource::Archive, "pak0.pk3"}});
  add_map(index, "dm/custom", {{MapSource::Archive, "pak5a.pk3"}, {MapSource::Archive, "pak0.pk3"}});
  add_map(index, "dm/folder", {{MapSource::Folder, "pak0.pk3dir"}});
  const std::vector<std::string> maps{"obj/obj_team2", "mohdm1",        "dm/mohdm1",  "DM\\MOHDM1",
                                      "dm/custom",     "dm/folder",     "",           " ",
                                      "  Maps\\OBJ\\obj_team2.BSP ", "maps/.bsp", "obj/OBJ_TEAM2"};
  const auto wanted = wanted_maps(maps, index);
  ASSERT_EQ(wanted.size(), 3u);
  EXPECT_EQ(wanted[0], (PlayedMap{"obj/obj_team2", {"obj/obj_team2"}}));
  EXPECT_EQ(wanted[1].key.value, "dm/custom");
  EXPECT_EQ(wanted[2].key.value, "dm/folder");

  // The first way of writing a map is the one kept, spaces and all.
  EXPECT_EQ(wanted_maps({"  Maps\\OBJ\\x.BSP ", "obj/x"}, index), (std::vector<PlayedMap>{{"  Maps\\OBJ\\x.BSP ", {"obj/x"}}}));

  std::vector<std::string> many;
  for (int i = 0; i < 45; ++i) many.push_back("dm/m" + std::to_string(i));
  const auto forty = wanted_maps(many, index);
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(forty.back().name, "dm/m39");

  const std::map<records::MapKey, std::optional<std::uint64_t>> played{{{"dm/custom"}, std::nullopt},
                                                                       {{"dm/folder"}, 7}};
  EXPECT_EQ(unknown_played_maps(wanted, played), (std::vector<PlayedMap>{wanted[0]}));
}

cat::CatalogueEntry entry(std::uint64_t id, std::optional<std::string> key, bool file) {
  cat::CatalogueEntry e;
  e.id = id;
  if (key) e.map_key = records::MapKey{*key};
  if (file) e.file = cat::InstallableFile{"f.pk3", "https://f/f.pk3", 1};
  return e;
}

TEST(PlayedNow, ChoosesTheFirstEntryOfTheMapWithAFile) {
  const records::MapKey key{"obj/x"};
  const std::vector<cat::CatalogueEntry> page{entry(1, "obj/y", true), entry(2, "obj/x", false), entry(3, std::nullopt, true),
                                              entry(4, "obj/x", true), entry(5, "obj/x", true)};
  EXPECT_EQ(retain_entries_for_map(page, key).size(), 3u);
  EXPECT_EQ(take_matching_item(page, key)->id, 4u);
  EXPECT_EQ(take_matching_item({entry(2, "obj/x", false), entry(6, "obj/x", false)}, key)->id, 2u);
  EXPECT_FALSE(take_matching_item({entry(1, "obj/y", true), entry(3, std::nullopt, true)}, key));
}

TEST(PlayedNow, NeverMoreThanFourLookUpsAtOnce) {
  asio::thread_pool workers(2), blocking(8);
  std::vector<PlayedMap> maps;
  for (int i = 0; i < 10; ++i) maps.push_back({"dm/m" + std::to_string(i), {"dm/m" + std::to_string(i)}});
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, started = 0;
  bool reached = false;
  std::vector<std::string> order;
  // The first four wait (within a generous bound) until four run at once.
  auto lookup = [&](const PlayedMap& map) -> LookupOutcome {
    std::unique_lock lock(mutex);
    order.push_back(map.name);
    const int mine = started++;
    most = std::max(most, ++running);
    reached = reached || running >= 4;
    changed.notify_all();
    if (mine < 4) changed.wait_for(lock, std::chrono::seconds(20), [&] { return reached; });
    --running;
    if (map.name == "dm/m3") return records::Err{std::string("failed")};
    if (map.name == "dm/m5") throw std::runtime_error("boom");
    return PlayedLookup{map.key, std::nullopt};
  };
  auto outcomes = asio::co_spawn(workers, run_played_lookups(blocking.get_executor(), maps, lookup), asio::use_future);
  ASSERT_EQ(outcomes.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto done = outcomes.get();
  EXPECT_EQ(most, 4);
  ASSERT_EQ(done.size(), 10u);
  // The first four of the list are the first four to run.
  std::sort(order.begin(), order.begin() + 4);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"dm/m0", "dm/m1", "dm/m2", "dm/m3"}));
  std::size_t failed = 0;
  for (const auto& outcome : done) failed += outcome ? 0 : 1;
  EXPECT_EQ(failed, 2u);
  auto settled = settle_lookups(done);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->size(), 8u);
}

TEST(PlayedNow, RejectedOnlyWhenEveryLookUpFailed) {
  std::vector<LookupOutcome> all_failed{records::Err{std::string("first")}, records::Err{std::string("last")}};
  EXPECT_EQ(settle_lookups(all_failed).error(), "last");
  std::vector<LookupOutcome> one_answered{records::Err{std::string("first")}, PlayedLookup{{"dm/x"}, std::nullopt}};
  EXPECT_EQ(settle_lookups(one_answered).value().size(), 1u);
  EXPECT_TRUE(settle_lookups({}).value().empty());
}

}  // namespace
}  // namespace app::catalogue
