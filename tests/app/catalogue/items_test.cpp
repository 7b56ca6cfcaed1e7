/*
 * Fixes the exact JSON text of catalogue items and pages, and the rule for whether another page
 * follows. Site records pass through entry_from_map or entry_from_mod, then item_from_entry adds
 * the install state, and write_items or write_page produces the text. The comparisons cover whole
 * strings, so a changed key order or a dropped null fails them.
 */
#include "app/catalogue/items.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace app::catalogue {
namespace {

namespace cat = core::content::catalogue;
const cat::CatalogueSites sites{"site.test", "storage.db.test", "db.test"};

TEST(CatalogueItems, WritesTheTwentyTwoKeysInOrder) {
  cat::BrowseMapWire record;
  record.nid = 5;
  // The page address uses vid, while the item's id is nid. The title is appended in lower case
  // with its punctuation and space reduced to one hyphen: 9-stalingrad-winter.
  record.vid = 9;
  record.title = "Stalingrad: Winter!";
  record.map_name = "obj/obj_team2";
  record.map_description = "<p>One</p><p>Two</p>";
  // Divided by 1000 with the remainder dropped, so 100000000001 is written as 100000000.
  record.added = 100000000001;
  record.rating = 4;
  record.images = std::vector<std::string>{"a.jpg"};
  record.map_file = cat::BrowseFileWire{std::string("s.pk3"), 10, std::string("https://f/s.pk3")};
  const auto entry = cat::entry_from_map(record, sites);
  ASSERT_TRUE(entry);
  const auto text = write_items({item_from_entry(*entry, ItemState::Available)});
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"([{"id":5,"kind":"map","title":"Stalingrad: Winter!","map_name":"obj/obj_team2","map_key":"obj/obj_team2",)"
      R"("author":null,"description":"One\nTwo","theme":null,"modes":null,"size_class":null,"added":100000000,)"
      R"("rating":4.0,"downloads":0,"image_count":1,"page_url":"https://site.test/maps/9-stalingrad-winter",)"
      R"("mod_type":null,"version":null,"requires":null,"install_notes":null,"archive_name":null,)"
      R"("file":{"filename":"s.pk3","size":10},"state":"available"}])");
  EXPECT_EQ(write_items({}).value(), "[]");
}

TEST(CatalogueItems, ModWithOnlyAnArchiveAndAMapWithoutName) {
  cat::BrowseModWire mod;
  mod.nid = 2;
  mod.vid = 3;
  mod.mod_name = "M";
  // A zip is named in archive_name and leaves file null, whereas the .pk3 above fills file.
  mod.file = cat::BrowseFileWire{std::string("mod.zip"), 5, std::string("https://f/z")};
  auto entry = cat::entry_from_mod(mod, sites);
  // Total, page and has_more are written as given; a total of 7 beside one entry is not
  // questioned.
  auto text = write_page({{item_from_entry(*entry, ItemState::Unavailable)}, 7, 0, true});
  EXPECT_EQ(text.value(),
            R"({"entries":[{"id":2,"kind":"mod","title":"M","map_name":null,"map_key":null,"author":null,)"
            R"("description":null,"theme":null,"modes":null,"size_class":null,"added":null,"rating":null,)"
            R"("downloads":0,"image_count":0,"page_url":"https://site.test/mods/3-m","mod_type":null,)"
            R"("version":null,"requires":null,"install_notes":null,"archive_name":"mod.zip","file":null,)"
            R"("state":"unavailable"}],"total":7,"page":0,"has_more":true})");

  cat::BrowseMapWire map;
  map.title = "T";
  // A .pk3 alone is not enough: without a map name the item offers no file either.
  map.map_file = cat::BrowseFileWire{std::string("t.pk3"), 5, std::string("https://f/t")};
  entry = cat::entry_from_map(map, sites);
  const auto item = item_from_entry(*entry, ItemState::Unavailable);
  EXPECT_FALSE(item.file || item.map_name || item.map_key);
}

TEST(CatalogueItems, HasMore) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<bool> last;
    std::uint64_t page, total;
    bool more;
  };
  // A given last flag decides alone. Otherwise pages count from 0 and hold 48 entries, so more
  // follow when (page + 1) * 48 is below the total: 48 of 49 and 96 of 97 leave one. For the two
  // largest pages that product does not fit in 64 bits, and the answer must still be false, not
  // the result of a wrapped number.
  const Case cases[] = {
      {true, 0, 1000, false},          {false, 5, 0, true},         {std::nullopt, 0, 48, false},
      {std::nullopt, 0, 49, true},     {std::nullopt, 1, 97, true}, {std::nullopt, max / 48, max, false},
      {std::nullopt, max, max, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_more(c.last, c.page, c.total), c.more) << c.page << " " << c.total;
}

}  // namespace
}  // namespace app::catalogue
