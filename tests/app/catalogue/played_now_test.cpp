/*
 * Checks which recently played maps are looked up in the moh-db catalogue and what comes back. The
 * first tests take the steps one at a time: wanted_maps picks the names, unknown_played_maps drops
 * those already answered, run_played_lookups runs the rest and settle_lookups turns the outcomes
 * into one result. The PlayedNowCommand tests then run catalogue_played_now whole against
 * PlayedCatalogue, a local TLS server. There the pages map decides which look-ups succeed, while
 * one CatalogueState lives across calls, so a later call shows what an earlier one cached.
 */
#include "app/catalogue/played_now.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/run_blocking.hpp"
#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::catalogue {
namespace {

namespace cat = core::content::catalogue;
using core::mapindex::MapSource;

// The order of places becomes the order of the record's providers, which matters because the stock
// test looks at the first one. The map is stored with emplace, so adding a key twice keeps the
// first record.
void add_map(core::mapindex::MapIndex& index, std::string key, std::vector<std::pair<MapSource, std::string>> places) {
  core::mapindex::MapRecord record;
  record.key = records::MapKey{key};
  record.name = key;
  for (auto& [source, path] : places)
    record.providers.push_back({source, {}, "/g/main/" + path, "maps/" + key + ".bsp"});
  index.maps.emplace(records::MapKey{key}, std::move(record));
}

TEST(PlayedNow, TheStockTestLooksOnlyAtTheFirstPlace) {
  struct Case {
    MapSource source;
    std::string path;
    bool stock;
  };
  // Case is ignored, and only digits may stand between pak and .pk3: PaK12.PK3 passes, while
  // pak.pk3 has no digit and pak5a.pk3 has a letter too many. A folder fails whatever its name.
  const Case cases[] = {
      {MapSource::Archive, "pak0.pk3", true},    {MapSource::Archive, "PaK12.PK3", true},
      {MapSource::Archive, "pak.pk3", false},    {MapSource::Archive, "pak5a.pk3", false},
      {MapSource::Archive, "custom.pk3", false}, {MapSource::Folder, "pak0.pk3dir", false},
      {MapSource::Archive, "pak0.x.pk3", false}, {MapSource::Archive, "xpak0.pk3", false},
  };
  for (const auto& c : cases) {
    core::mapindex::MapIndex index;
    // The second place is a stock pak in every case, so a check that looked past the first place
    // would answer true for the false cases as well.
    add_map(index, "dm/x", {{c.source, c.path}, {MapSource::Archive, "pak1.pk3"}});
    EXPECT_EQ(is_stock_pak_name(index.maps.begin()->second), c.stock) << c.path;
  }
}

TEST(PlayedNow, KeepsTheFirstFortyQualifyingNamesOnePerMap) {
  core::mapindex::MapIndex index;
  add_map(index, "dm/mohdm1", {{MapSource::Archive, "pak0.pk3"}});
  // This map is also in pak0.pk3, but only as its second place, so it does not count as stock and
  // stays wanted.
  add_map(index, "dm/custom", {{MapSource::Archive, "pak5a.pk3"}, {MapSource::Archive, "pak0.pk3"}});
  add_map(index, "dm/folder", {{MapSource::Folder, "pak0.pk3dir"}});
  // Eleven names shrink to three. The spellings of mohdm1 drop out, the blank names and maps/.bsp
  // leave no map name, and the two other spellings of obj/obj_team2 repeat the first. That map is
  // not in the index at all, which does not stop it from being wanted.
  const std::vector<std::string> maps{"obj/obj_team2",
                                      "mohdm1",
                                      "dm/mohdm1",
                                      "DM\\MOHDM1",
                                      "dm/custom",
                                      "dm/folder",
                                      "",
                                      " ",
                                      "  Maps\\OBJ\\obj_team2.BSP ",
                                      "maps/.bsp",
                                      "obj/OBJ_TEAM2"};
  const auto wanted = wanted_maps(maps, index);
  ASSERT_EQ(wanted.size(), 3u);
  EXPECT_EQ(wanted[0], (PlayedMap{"obj/obj_team2", {"obj/obj_team2"}}));
  EXPECT_EQ(wanted[1].key.value, "dm/custom");
  EXPECT_EQ(wanted[2].key.value, "dm/folder");

  // The first way of writing a map is the one kept, spaces and all.
  EXPECT_EQ(wanted_maps({"  Maps\\OBJ\\x.BSP ", "obj/x"}, index),
            (std::vector<PlayedMap>{{"  Maps\\OBJ\\x.BSP ", {"obj/x"}}}));

  // All 45 names are distinct and absent from the index, so only the limit can shorten the list:
  // m0 to m39 stay and m40 to m44 go.
  std::vector<std::string> many;
  for (int i = 0; i < 45; ++i) many.push_back("dm/m" + std::to_string(i));
  const auto forty = wanted_maps(many, index);
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(forty.back().name, "dm/m39");

  // A stored nullopt means the map was asked for and the catalogue had nothing. It counts as known
  // just like the id 7, so only wanted[0], which has no record here, is left to ask.
  const std::map<std::string, std::optional<std::uint64_t>> played{{"dm/custom", std::nullopt}, {{"dm/folder"}, 7}};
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
  const std::vector<cat::CatalogueEntry> page{entry(1, "obj/y", true), entry(2, "obj/x", false),
                                              entry(3, std::nullopt, true), entry(4, "obj/x", true),
                                              entry(5, "obj/x", true)};
  // Entries 2, 4 and 5 carry the key. Having a file plays no part in this step.
  EXPECT_EQ(retain_entries_for_map(page, key).size(), 3u);
  // Entry 2 comes earlier but has no file, so 4 wins, and 5 is too late.
  EXPECT_EQ(take_matching_item(page, key)->id, 4u);
  // When no entry of the map has a file, the first of them is still the answer.
  EXPECT_EQ(take_matching_item({entry(2, "obj/x", false), entry(6, "obj/x", false)}, key)->id, 2u);
  // An entry without a map key matches nothing, even though it has a file.
  EXPECT_FALSE(take_matching_item({entry(1, "obj/y", true), entry(3, std::nullopt, true)}, key));
}

TEST(PlayedNow, NeverMoreThanFourLookUpsAtOnce) {
  // Eight blocking threads leave room for more than four look-ups, so the pool is not what holds
  // the count at four. That limit has to come from run_played_lookups.
  asio::thread_pool workers(2), blocking(8);
  std::vector<PlayedMap> maps;
  for (int i = 0; i < 10; ++i) maps.push_back({"dm/m" + std::to_string(i), {"dm/m" + std::to_string(i)}});
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, started = 0;
  bool reached = false;
  std::vector<std::string> order;
  // The first four wait (within a generous bound) until four run at once.
  auto blocking_lookup = [&](const PlayedMap& map) -> LookupOutcome {
    std::unique_lock lock(mutex);
    // Recorded under the mutex, so order is the order in which the look-ups really began.
    order.push_back(map.name);
    const int mine = started++;
    most = std::max(most, ++running);
    // Once true it stays true, so a waiter that wakes after running has dropped again still gets
    // through.
    reached = reached || running >= 4;
    changed.notify_all();
    // Waiting releases the mutex, which lets the other look-ups in to raise the count. If four
    // never run together, the bound ends the wait and the check on most fails instead of the test
    // hanging.
    if (mine < 4) changed.wait_for(lock, std::chrono::seconds(20), [&] { return reached; });
    --running;
    if (map.name == "dm/m3") return records::Err{std::string("failed")};
    return PlayedLookup{map.key, std::nullopt};
  };
  LookupPlayedMap lookup = [&](PlayedMap map) -> asio::awaitable<LookupOutcome> {
    // The blocking step refers to map by reference. That holds because map is a by-value
    // parameter, kept in the coroutine's frame until the awaited step is done.
    auto outcome =
        co_await host::run_blocking<LookupOutcome>(blocking.get_executor(), [&] { return blocking_lookup(map); });
    // Thrown after the blocking step has lowered running, so this failure does not disturb the
    // count.
    if (map.name == "dm/m5") throw std::runtime_error("boom");
    co_return outcome;
  };
  auto outcomes = asio::co_spawn(workers, run_played_lookups(maps, lookup), asio::use_future);
  ASSERT_EQ(outcomes.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto done = outcomes.get();
  EXPECT_EQ(most, 4);
  ASSERT_EQ(done.size(), 10u);
  // The first four of the list are the first four to run.
  std::sort(order.begin(), order.begin() + 4);
  // Compared in sorted order, since the four reach the mutex in no fixed order.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"dm/m0", "dm/m1", "dm/m2", "dm/m3"}));
  std::size_t failed = 0;
  bool named = false;
  for (const auto& outcome : done) {
    failed += outcome ? 0 : 1;
    named = named || (!outcome && outcome.error() == "the look-up of dm/m5 ended abnormally: boom");
  }
  // One is the error returned for dm/m3, the other the exception from dm/m5, which must become an
  // outcome naming its map instead of ending the whole run.
  EXPECT_EQ(failed, 2u);
  EXPECT_TRUE(named);
  auto settled = settle_lookups(done);
  ASSERT_TRUE(settled);
  // Ten outcomes less the two failures. The failures are dropped without a word as long as
  // something succeeded.
  EXPECT_EQ(settled->size(), 8u);
}

// With several failures the error of the last in the list is reported. An empty list is a success
// with no items, although no look-up in it succeeded.
TEST(PlayedNow, RejectedOnlyWhenEveryLookUpFailed) {
  std::vector<LookupOutcome> all_failed{records::Err{std::string("first")}, records::Err{std::string("last")}};
  EXPECT_EQ(settle_lookups(all_failed).error(), "last");
  std::vector<LookupOutcome> one_answered{records::Err{std::string("first")}, PlayedLookup{{"dm/x"}, std::nullopt}};
  EXPECT_EQ(settle_lookups(one_answered).value().size(), 1u);
  EXPECT_TRUE(settle_lookups({}).value().empty());
}

}  // namespace
}  // namespace app::catalogue

namespace app::catalogue {
namespace {

// Builds one JSON record as the catalogue would send it. The map name goes in unescaped, so it
// must hold no quote or backslash. Without a file the mapFile field is left out altogether.
std::string map_record(std::uint64_t nid, std::string_view map_name, bool file = true) {
  std::string out = R"({"nid":)" + std::to_string(nid) + R"(,"vid":1,"title":"Map )" + std::to_string(nid) +
                    R"(","mapName":")" + std::string(map_name) + R"(")";
  if (file)
    out += R"(,"mapFile":{"filename":"m)" + std::to_string(nid) +
           R"(.pk3","filesize":10,"downloadLink":"https://f.test/m.pk3"})";
  return out + "}";
}

// moh-db over TLS: each map name asked gets the page the test set for it
// (by the form-encoded name in the query), or HTTP 500.
struct PlayedCatalogue {
  // Guards the list of asked names, which the server's handler extends while a call is running.
  std::mutex mutex;
  std::map<std::string, std::string> pages;  // encoded mapName -> records
  std::vector<std::string> asked;
  // Declared after the mutex, the pages and the asked names because its handler uses all three, so
  // they are built before it and destroyed after it.
  fakes::HttpsFake fake{[this](fakes::HttpsFake::Exchange& exchange) {
    const std::string path = exchange.request().path;
    const auto at = path.find("mapName=");
    // The 8 is the length of mapName=, so a query with mapName=obj%2Fa&size=1 gives obj%2Fa once
    // the next line cuts at the ampersand.
    std::string name = at == std::string::npos ? "" : path.substr(at + 8);
    name = name.substr(0, name.find('&'));
    std::optional<std::string> body;
    {
      std::lock_guard lock(mutex);
      asked.push_back(name);
      // The page is copied out under the lock, so the reply is sent without holding it.
      if (auto found = pages.find(name); found != pages.end()) body = found->second;
    }
    if (!body) {
      exchange.send(fakes::HttpsFake::answer(500, "{}"));
      return;
    }
    exchange.send(fakes::HttpsFake::answer(200, R"({"content":[)" + *body + R"(],"totalElements":1})",
                                           {{"Content-Type", "application/json"}}));
  }};
  fakes::TempFolder folder;
  CatalogueState state;
  PlayedServices services;
  // Both pools live as long as the fixture, and the blocking one is joined
  // first: a finished blocking step may still hold on to the workers.
  asio::thread_pool workers{2};
  asio::thread_pool pool{2};

  PlayedCatalogue() {
    services.blocking = pool.get_executor();
    services.mohdb_api = fake.base_address();
    services.ca_file = folder.write("ca.pem", fake.ca_pem()).string();
    services.sites = {"site.test", "storage.db.test", "db.test"};
    services.index = [](const records::Session& session) -> records::Result<core::mapindex::MapIndex, std::string> {
      // This path lets a test make the index step fail.
      if (session.path == "/gone") return records::Err{std::string("The game folder is gone.")};
      core::mapindex::MapIndex index;
      // A stock map, which must not be asked for, beside one from a custom pak, which must be
      // asked for and reported as present.
      add_map(index, "dm/stock", {{MapSource::Archive, "pak0.pk3"}});
      add_map(index, "obj/a", {{MapSource::Archive, "custom.pk3"}});
      return index;
    };
    services.context = [](const records::Session&) -> records::Result<installed::BrowseContext, std::string> {
      return installed::BrowseContext{};
    };
  }
  ~PlayedCatalogue() {
    pool.join();
    workers.join();
  }

  // Runs one whole call and waits for it. The state member is the same each time, so successive
  // calls share their cached answers.
  records::Result<std::string, std::string> played(std::vector<std::string> maps, bool fresh = false,
                                                   std::string path = "/game") {
    records::Session session;
    session.path = std::move(path);
    auto future = asio::co_spawn(workers, catalogue_played_now(services, session, std::move(maps), fresh, state),
                                 asio::use_future);
    auto items = future.get();
    if (!items) return records::Err{items.error()};
    return write_items(*items).value();
  }
  // Sorted because look-ups running together arrive in any order, and emptied so that each check
  // sees only the requests made since the last one.
  std::vector<std::string> take_asked() {
    std::lock_guard lock(mutex);
    auto out = std::move(asked);
    asked.clear();
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string ids_of(const std::string& items) {
  std::string out;
  // The 6 is the length of the {"id": prefix, so {"id":3,"title" yields 3; and the scan moves on
  // to the next item.
  for (std::size_t at = items.find("{\"id\":"); at != std::string::npos; at = items.find("{\"id\":", at + 1))
    out += items.substr(at + 6, items.find(',', at) - at - 6) + ";";
  return out;
}

TEST(PlayedNowCommand, AsksOnceCachesAnswersAndAsksFailuresAgain) {
  PlayedCatalogue catalogue;
  // Three outcomes are set up: obj/a lists an entry without a file before one with a file, dm/b
  // gets a page about another map, and dm/c has no page and so fails with HTTP 500.
  catalogue.pages["obj%2Fa"] = map_record(2, "obj/a", false) + "," + map_record(3, "obj/a");
  catalogue.pages["dm%2Fb"] = map_record(4, "dm/other");
  const std::vector<std::string> maps{"dm/c", "obj/a", "mohdm1", "dm/stock", "dm/b"};
  auto first = catalogue.played(maps);
  ASSERT_TRUE(first) << first.error();
  // obj/a present by the index; the entry with a file was chosen.
  EXPECT_EQ(ids_of(*first), "3;");
  EXPECT_NE(first->find(R"("state":"present")"), std::string::npos);
  EXPECT_EQ(catalogue.take_asked(), (std::vector<std::string>{"dm%2Fb", "dm%2Fc", "obj%2Fa"}));
  {
    std::lock_guard lock(catalogue.state.played_lock);
    EXPECT_EQ(catalogue.state.played.size(), 2u);  // obj/a with 3, dm/b with none; dm/c failed
    EXPECT_EQ(catalogue.state.played.at("dm/b"), std::nullopt);
  }
  // The chosen entry is kept as well as its id, and the next call can build the item for obj/a
  // without asking again.
  EXPECT_EQ(catalogue.state.entries.count(3), 1u);

  // Only the failed map is asked again; the answer follows this call's order.
  catalogue.pages["dm%2Fc"] = map_record(5, "dm/c");
  // dm/b was answered with no match, so it adds nothing between the two ids and is not asked
  // again.
  EXPECT_EQ(ids_of(catalogue.played({"dm/c", "dm/b", "obj/a"}).value()), "5;3;");
  EXPECT_EQ(catalogue.take_asked(), (std::vector<std::string>{"dm%2Fc"}));
  EXPECT_EQ(catalogue.played({"obj/a", "dm/c"}).value().size(), catalogue.played({"dm/c", "obj/a"}).value().size());
  EXPECT_TRUE(catalogue.take_asked().empty());

  // Fresh forgets every answer, even when the call then fails.
  EXPECT_EQ(catalogue.played({"obj/a"}, true, "/gone").error(), "The game folder is gone.");
  {
    // The index failed for this call, yet the answers are gone, so forgetting has to happen before
    // the index is read.
    std::lock_guard lock(catalogue.state.played_lock);
    EXPECT_TRUE(catalogue.state.played.empty());
  }
  EXPECT_EQ(catalogue.played({}).value(), "[]");
  EXPECT_TRUE(catalogue.take_asked().empty());
}

TEST(PlayedNowCommand, RejectsOnlyWhenEveryLookUpFailed) {
  PlayedCatalogue catalogue;
  auto failed = catalogue.played({"dm/x", "dm/y"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the map catalogue refused the request (HTTP 500)");
  EXPECT_TRUE(catalogue.state.played.empty());
  EXPECT_EQ(catalogue.take_asked().size(), 2u);
  // Nothing was cached: both are asked again.
  catalogue.pages["dm%2Fy"] = map_record(9, "dm/other");
  // One look-up failed and the other found no entry of its map. That single success is enough for
  // an empty list instead of an error.
  EXPECT_EQ(catalogue.played({"dm/x", "dm/y"}).value(), "[]");
  EXPECT_EQ(catalogue.take_asked().size(), 2u);
}

}  // namespace
}  // namespace app::catalogue
