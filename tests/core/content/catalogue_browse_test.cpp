/*
 * Checks the readers that turn a catalogue page in JSON into typed entries, one for maps and one
 * for mods. Entries may come as objects or as arrays whose positions stand for the fields. One bad
 * entry refuses the whole page, with an error that gives the cause, line and column. The expected
 * texts are compared in full, so both the wording and the way columns are counted are fixed by
 * these tests.
 */
#include "core/content/catalogue/browse.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace core::content::catalogue {
namespace {

// Puts one entry into an otherwise valid page. The text before the entry is 13 characters long, so
// an error at character n of the entry is reported at column 13 + n.
std::string map_page(std::string_view entry) {
  return std::string(R"({"content": [)") + std::string(entry) + R"(], "totalElements": 1})";
}

TEST(BrowseMapPage, ReadsTheObjectForm) {
  auto page = read_browse_map_page(R"({"content": [], "totalElements": 0})");
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->content.empty());
  // A page that does not say whether it is the last leaves this unset, which differs from false.
  EXPECT_FALSE(page->last.has_value());

  // Fields may come in any order, here with "last" first, and blanks after the closing brace are
  // accepted.
  page = read_browse_map_page(R"({"last": false, "content": [{"nid": 7, "vid": 9}], "totalElements": 3} )");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->last, std::optional<bool>(false));
  ASSERT_EQ(page->content.size(), 1U);
  EXPECT_EQ(page->content[0].nid, 7U);
  EXPECT_EQ(page->content[0].vid, 9U);
  EXPECT_FALSE(page->content[0].title || page->content[0].images || page->content[0].map_file ||
               page->content[0].rating || page->content[0].added);

  // Unknown fields are skipped whatever they hold, also inside mapFile, and a null optional field
  // reads as if it were absent.
  page = read_browse_map_page(map_page(
      R"({"nid": 1, "vid": 2, "title": "T", "rating": 4, "added": -5, "images": [], "mapSize": "Medium",
          "mapFile": {"filename": "x.pk3", "filesize": 10, "extra": [1, {"a": 2}]}, "other": {"x": [1]},
          "downloads": null, "last": null})"));
  ASSERT_TRUE(page) << page.error();
  const auto& entry = page->content[0];
  // A whole number is accepted where a double is expected, so 4 becomes 4.0.
  EXPECT_EQ(entry.rating, std::optional<double>(4.0));
  EXPECT_EQ(entry.added, std::optional<std::int64_t>(-5));
  // An empty list is kept as a list and is not the same as having no images.
  ASSERT_TRUE(entry.images);
  EXPECT_TRUE(entry.images->empty());
  EXPECT_EQ(entry.map_size, std::optional<std::string>("Medium"));
  ASSERT_TRUE(entry.map_file);
  EXPECT_EQ(entry.map_file->filename, std::optional<std::string>("x.pk3"));
  EXPECT_EQ(entry.map_file->filesize, std::optional<std::uint64_t>(10));
  EXPECT_FALSE(entry.downloads);

  // An empty object still counts as a file, with its name unset.
  page = read_browse_map_page(map_page(R"({"nid": 1, "vid": 2, "mapFile": {}})"));
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->content[0].map_file && !page->content[0].map_file->filename);
}

TEST(BrowseMapPage, ReadsTheArrayFormLikeTheObjectForm) {
  // The page is content, total and last; the entry has 16 positions. The eleventh is downloads,
  // here 3, and the file is an array itself, with its size in second place.
  auto page = read_browse_map_page(
      R"([[[7, 9, "T", "dm/x", null, null, null, null, null, null, 3, ["a.jpg"], 5, 1.5, [null, 4, null], null]], 1, true])");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->last, std::optional<bool>(true));
  const auto& entry = page->content.at(0);
  EXPECT_EQ(entry.nid, 7U);
  EXPECT_EQ(entry.map_name, std::optional<std::string>("dm/x"));
  EXPECT_EQ(entry.downloads, std::optional<std::uint64_t>(3));
  EXPECT_EQ(entry.map_file->filesize, std::optional<std::uint64_t>(4));
}

TEST(BrowseMapPage, RefusesTheWholePageWithExactTexts) {
  struct Case {
    std::string body;
    std::string text;
  };
  // The column is where the offending token ends, or the closing brace when a field is missing.
  // {"nid": 7} is 10 characters long, so the missing vid is reported at 13 + 10 = 23. A null "nid"
  // is refused because the field is required. A second "title" is refused even though the first
  // was null, so what counts is that the key was seen. 18446744073709551615 fits u64 but not the
  // signed "added". Empty input is reported at column 0.
  const Case cases[] = {
      {map_page(R"({"nid": 7})"), "missing field `vid` at line 1 column 23"},
      {map_page(R"({})"), "missing field `nid` at line 1 column 15"},
      {R"({"totalElements": 0})", "missing field `content` at line 1 column 20"},
      {map_page(R"({"nid": null, "vid": 1})"), "invalid type: null, expected u64 at line 1 column 25"},
      {map_page(R"({"nid": -1, "vid": 1})"), "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {map_page(R"({"nid": "7", "vid": 1})"), "invalid type: string \"7\", expected u64 at line 1 column 24"},
      {map_page(R"({"nid": 1, "vid": 1, "downloads": 12.0})"),
       "invalid type: floating point `12.0`, expected u64 at line 1 column 51"},
      {map_page(R"({"nid": 1, "vid": 1, "added": 18446744073709551615})"),
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 63"},
      {map_page(R"({"nid": 1, "vid": 1, "images": ["a.jpg", null]})"),
       "invalid type: null, expected a string at line 1 column 58"},
      {map_page(R"({"nid": 1, "vid": 1, "images": "a.jpg"})"),
       "invalid type: string \"a.jpg\", expected a sequence at line 1 column 51"},
      {map_page(R"({"nid": 1, "vid": 1, "mapSize": 3})"),
       "invalid type: integer `3`, expected a string at line 1 column 46"},
      {map_page(R"({"nid": 1, "vid": 1, "title": null, "title": "x"})"), "duplicate field `title` at line 1 column 56"},
      {map_page(R"({"nid": 1, "nid": 1, "vid": 1})"), "duplicate field `nid` at line 1 column 29"},
      {map_page(R"([1, 2, null, null, null, null, null, null, null, null, null, null, null, null, null])"),
       "invalid length 15, expected struct BrowseMapWire with 16 elements at line 1 column 97"},
      {map_page("5"), "invalid type: integer `5`, expected struct BrowseMapWire at line 1 column 14"},
      {R"({"content": null, "totalElements": 0})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"content": [], "totalElements": -1})", "invalid value: integer `-1`, expected usize at line 1 column 35"},
      {R"({"content": [], "totalElements": 0, "last": "no"})",
       "invalid type: string \"no\", expected a boolean at line 1 column 48"},
      {R"({"content": [], "totalElements": 0} x)", "trailing characters at line 1 column 37"},
      {R"([[], 0])", "invalid length 2, expected struct BrowsePageWire with 3 elements at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    const auto page = read_browse_map_page(c.body);
    // Stops at the first body that is accepted, since there is no error to read then.
    ASSERT_FALSE(page) << c.body;
    EXPECT_EQ(page.error(), c.text) << c.body;
  }
}

// A mod can name two files, "file" and "pk3File", which are read separately, as the different
// names and the single size show. The refusals follow the same rules as for maps, but the array
// form needs 19 elements here.
TEST(BrowseModPage, ReadsBothFilesAndRefusesLikeTheMapPage) {
  auto page = read_browse_mod_page(
      R"({"content": [{"nid": 3, "vid": 4, "modName": "M", "rating": 4, "typeOfMod": null,
          "file": {"filename": "m.zip"}, "pk3File": {"filename": "m.pk3", "filesize": 9},
          "pk3DownloadLink": "https://x/m.pk3", "junk": [{"a": [1, 2]}]}], "totalElements": 1})");
  ASSERT_TRUE(page) << page.error();
  const auto& mod = page->content.at(0);
  EXPECT_EQ(mod.mod_name, std::optional<std::string>("M"));
  EXPECT_EQ(mod.rating, std::optional<double>(4.0));
  EXPECT_EQ(mod.file->filename, std::optional<std::string>("m.zip"));
  EXPECT_EQ(mod.pk3_file->filesize, std::optional<std::uint64_t>(9));
  EXPECT_EQ(mod.pk3_download_link, std::optional<std::string>("https://x/m.pk3"));

  struct Case {
    std::string body;
    std::string text;
  };
  // These bodies are written out whole, but the text before the entry is again 13 characters: [3,
  // 4] is 6 long and is reported at column 19. The repeated "pk3File" shows that two nulls still
  // count as a duplicate.
  const Case cases[] = {
      {R"({"content": [[3, 4]], "totalElements": 1})",
       "invalid length 2, expected struct BrowseModWire with 19 elements at line 1 column 19"},
      {R"({"content": [{"nid": 3, "vid": 4, "typeOfMod": null, "typeOfMod": "x"}], "totalElements": 1})",
       "duplicate field `typeOfMod` at line 1 column 64"},
      {R"({"content": [{"nid": 3, "vid": 4, "pk3File": null, "pk3File": null}], "totalElements": 1})",
       "duplicate field `pk3File` at line 1 column 60"},
      {R"({"content": [{"nid": 3.5, "vid": 4}], "totalElements": 1})",
       "invalid type: floating point `3.5`, expected u64 at line 1 column 24"},
      {R"({"content": [{"nid": 3}], "totalElements": 1})", "missing field `vid` at line 1 column 23"},
      {R"({"content": [true], "totalElements": 1})",
       "invalid type: boolean `true`, expected struct BrowseModWire at line 1 column 17"},
  };
  for (const auto& c : cases) {
    const auto got = read_browse_mod_page(c.body);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error(), c.text) << c.body;
  }
}

}  // namespace
}  // namespace core::content::catalogue
