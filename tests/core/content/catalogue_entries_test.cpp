/*
 * Feeds hand-built map and mod records to the code that turns them into catalogue entries, with no
 * network involved. entry_from_map and entry_from_mod clean the texts, fall back from an empty
 * title to the name, and choose which file, if any, can be installed. The helpers they share ideas
 * with, page_url, title_slug, added_seconds, storage_url and image_urls, are also checked on their
 * own with edge values. Several tests change one record step by step, so a later check depends on
 * the fields left over from the earlier ones.
 */
#include "core/content/catalogue/entries.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace core::content::catalogue {
namespace {

// In order: the host of the page addresses, the host that relative image paths are put on, and the
// domain an absolute image address must belong to.
const CatalogueSites sites{"site.test", "storage.db.test", "db.test"};

// The size is fixed at 1000 and the default link ends in "own", so a test can tell the file's own
// link from one set on the record around it.
BrowseFileWire pk3(std::string name, std::optional<std::string> link = std::string("https://f/own")) {
  return BrowseFileWire{std::move(name), 1000, std::move(link)};
}

TEST(CatalogueEntries, MapTitleFallbackKeyAndPageAddress) {
  BrowseMapWire record;
  record.nid = 5;
  record.vid = 9;
  // Markup with no text in it cleans to nothing, so the title falls back to the map name. That
  // name is kept with its outer spaces, while the key made from it is trimmed.
  record.title = "<b></b>";
  record.map_name = " obj/obj_team2 ";
  auto entry = entry_from_map(record, sites);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, 5U);
  EXPECT_EQ(entry->title, " obj/obj_team2 ");
  EXPECT_EQ(entry->map_name, std::optional<std::string>(" obj/obj_team2 "));
  EXPECT_EQ(entry->map_key->value, "obj/obj_team2");
  // The address is numbered by vid (9), although the entry's id is nid (5).
  EXPECT_EQ(entry->page_url, "https://site.test/maps/9-obj-obj-team2");
  EXPECT_EQ(entry->downloads, 0U);
  EXPECT_EQ(entry->image_count, 0U);

  // A blank name cannot stand in for the empty title, and a record with neither gives no entry.
  record.map_name = "   ";
  EXPECT_FALSE(entry_from_map(record, sites));

  BrowseModWire mod;
  mod.vid = 3;
  mod.title = "  ";
  // The entity is decoded before the slug is made. In "Cool & Mod" the run " & " then becomes a
  // single hyphen, giving "cool-mod".
  mod.mod_name = "Cool &amp; Mod";
  auto mod_entry = entry_from_mod(mod, sites);
  ASSERT_TRUE(mod_entry);
  EXPECT_EQ(mod_entry->title, "Cool & Mod");
  EXPECT_EQ(mod_entry->page_url, "https://site.test/mods/3-cool-mod");
  mod.mod_name.reset();
  EXPECT_FALSE(entry_from_mod(mod, sites));
}

TEST(CatalogueEntries, SlugsAndAddedSeconds) {
  EXPECT_EQ(page_url(records::CatalogueKind::Map, 77, "Hello, World!", sites), "https://site.test/maps/77-hello-world");
  // With no letter or digit left the slug is empty, and the hyphen after the number goes too.
  EXPECT_EQ(page_url(records::CatalogueKind::Map, 77, "!!!", sites), "https://site.test/maps/77");
  // The literal is split because a hex escape takes in every hex digit after it, and the c of
  // "code" is one. Bytes outside ASCII separate words: the leading one leaves no hyphen, the inner
  // one gives "n-code".
  EXPECT_EQ(title_slug("\xc3\x9cn\xc3\xaf"
                       "code Map"),
            "n-code-map");
  EXPECT_EQ(title_slug("Stalingrad: Winter!"), "stalingrad-winter");
  // A count above 100000000000 is read as milliseconds and divided by 1000; the limit itself is
  // still seconds. So 100000000001 becomes 100000000, while negative values pass unchanged.
  EXPECT_EQ(added_seconds(1700000000123), 1700000000);
  EXPECT_EQ(added_seconds(100000000000), 100000000000);
  EXPECT_EQ(added_seconds(100000000001), 100000000);
  EXPECT_EQ(added_seconds(-5), -5);
}

TEST(CatalogueEntries, ScreenshotAddresses) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> out;
  };
  // A relative path loses its outer spaces and leading slashes, so "//shots" is not taken for a
  // host. An absolute address must be on db.test or below it: "evildb.test" has the same ending
  // but no dot before it. Accepted http addresses become https, where port 443 is the default and
  // disappears. Dot segments are resolved, while the query and fragment stay.
  const Case cases[] = {
      {"a.jpg", "https://storage.db.test/a.jpg"},
      {"/shots/b.png", "https://storage.db.test/shots/b.png"},
      {"  //shots/c d.png ", "https://storage.db.test/shots/c%20d.png"},
      {"", std::nullopt},
      {"https://elsewhere.test/x.jpg", std::nullopt},
      {"https://evildb.test/x.jpg", std::nullopt},
      {"http://img.db.test/x.jpg", "https://img.db.test/x.jpg"},
      {"http://img.db.test:443/x.jpg", "https://img.db.test/x.jpg"},
      {"https://DB.test/x.jpg", "https://db.test/x.jpg"},
      {"ftp://img.db.test/x.jpg", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"\\\\evil.test/x.jpg", std::nullopt},
      {"shots/../a.jpg?x=1#f", "https://storage.db.test/a.jpg?x=1#f"},
  };
  for (const auto& c : cases) {
    const auto got = storage_url(c.in, sites);
    if (c.out) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, *c.out) << c.in;
    } else {
      EXPECT_FALSE(got) << c.in << " gave " << got.value_or("");
    }
  }
  // Refused images are left out without a gap, and the others keep their order.
  const std::vector<std::string> images{"a.jpg", "", "https://other.test/x.jpg", "/shots/b.png"};
  EXPECT_EQ(image_urls(images, sites),
            (std::vector<std::string>{"https://storage.db.test/a.jpg", "https://storage.db.test/shots/b.png"}));
}

TEST(CatalogueEntries, InstallableFileAndCandidate) {
  BrowseMapWire record;
  record.nid = 8;
  record.vid = 1;
  record.map_name = "dm/mohdm9";
  record.map_file = pk3("Map.PK3");
  // The record's link wins over the file's own one, both in the file and in the candidate.
  record.download_link = "https://f/top";
  // White space counts as not tested; the "yes" further down counts as tested.
  record.map_file_tested = " ";
  record.downloads = 4;
  // A rating that is not finite is dropped, but the entry itself stays.
  record.rating = std::numeric_limits<double>::infinity();
  auto entry = entry_from_map(record, sites);
  ASSERT_TRUE(entry && entry->file && entry->candidate);
  EXPECT_EQ(*entry->file, (InstallableFile{"Map.PK3", "https://f/top", 1000}));
  EXPECT_FALSE(entry->candidate->map_file_tested);
  EXPECT_EQ(entry->candidate->downloads, 4U);
  EXPECT_EQ(entry->candidate->download_url, "https://f/top");
  EXPECT_FALSE(entry->rating);

  record.download_link.reset();
  record.map_file_tested = "yes";
  entry = entry_from_map(record, sites);
  EXPECT_EQ(entry->file->download_url, "https://f/own");
  EXPECT_TRUE(entry->candidate->map_file_tested);

  // Each file fails for one reason: the wrong extension, no size, or no link. The last one works
  // only because download_link was reset above, as the record's link would otherwise serve.
  for (auto file : {pk3("m.zip"), BrowseFileWire{std::string("m.pk3"), std::nullopt, std::string("https://f/x")},
                    pk3("m.pk3", std::nullopt)}) {
    record.map_file = file;
    entry = entry_from_map(record, sites);
    EXPECT_FALSE(entry->file) << *file.filename;
    // The archive name stays empty for a map even when its file is "m.zip", unlike for a mod.
    EXPECT_FALSE(entry->archive_name);
  }
}

// A map without a map key cannot be installed (the install needs the key to
// find the wanted map), so it offers no file at all.
TEST(CatalogueEntries, MapWithoutMapKeyOffersNoFile) {
  BrowseMapWire record;
  record.title = "No name";
  // This file would be installable on a map with a name, so the missing key alone decides the
  // result.
  record.map_file = pk3("m.pk3");
  auto entry = entry_from_map(record, sites);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->map_key);
  EXPECT_FALSE(entry->file);
  EXPECT_FALSE(entry->candidate);
}

TEST(CatalogueEntries, ModFiles) {
  BrowseModWire mod;
  mod.title = "M";
  // Without a filename the pk3 file cannot be installed, though it has a size and a link. The zip
  // cannot be either, so only its name is offered.
  mod.pk3_file = BrowseFileWire{std::nullopt, 5, std::string("https://f/p")};
  mod.file = BrowseFileWire{std::string("mod.zip"), 5, std::string("https://f/z")};
  mod.download_link = "https://f/outer";
  auto entry = entry_from_mod(mod, sites);
  EXPECT_FALSE(entry->file);
  EXPECT_EQ(entry->archive_name, std::optional<std::string>("mod.zip"));

  mod.pk3_file = pk3("pack.PK3");
  // This link belongs to pk3_file and wins over the file's own. Once there is something to
  // install, the zip's name is no longer given.
  mod.pk3_download_link = "https://f/pk3link";
  entry = entry_from_mod(mod, sites);
  EXPECT_EQ(*entry->file, (InstallableFile{"pack.PK3", "https://f/pk3link", 1000}));
  EXPECT_FALSE(entry->archive_name);

  mod.pk3_file.reset();
  // With pk3_file gone, a .pk3 in the general file field is installed instead. It takes
  // download_link, not the pk3_download_link that is still set.
  mod.file = pk3("mod.pk3");
  entry = entry_from_mod(mod, sites);
  EXPECT_EQ(entry->file->download_url, "https://f/outer");

  // A short description that cleans to nothing gives way to the long one, whose line break tag
  // becomes a newline.
  mod.short_description = "<p></p>";
  mod.mod_description = "long<br>text";
  entry = entry_from_mod(mod, sites);
  EXPECT_EQ(entry->description, std::optional<std::string>("long\ntext"));
  EXPECT_FALSE(entry->map_key || entry->candidate || entry->theme);
}

}  // namespace
}  // namespace core::content::catalogue
