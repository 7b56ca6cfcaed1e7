/*
 * Tests the JSON record of installed packages: its exact text, its reading rules, and what adding,
 * removing and listing do with it. The text tests work on strings through record_text and
 * read_text. The others write into a fresh TempFolder and look at the result, mostly through load,
 * which returns a plain list and so shows a read failure as an empty one. Disk trouble is staged
 * by passing add_item a FileOps subclass whose overrides fail or watch single calls.
 */
#include "app/installed/record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "tests/fakes/temp_folder.hpp"

namespace app::installed {
namespace {

// The defaults describe a three-byte file installed at time 1, so a test spells out just the
// fields it is about. The hash is 64 letters and matches no real file, which does not matter here
// because these tests never compare it with the disk.
InstalledItem item(std::uint64_t id, fs::path path, std::uint64_t installed_at = 1, std::uint64_t size = 3) {
  InstalledItem i;
  i.id = id;
  i.title = "Title " + std::to_string(id);
  // The name is taken before path is moved from on the next line; the other way round it would be
  // read from a moved-from path.
  i.filename = path.filename().string();
  i.path = std::move(path);
  i.sha256 = std::string(64, 'a');
  i.size = size;
  i.installed_at = installed_at;
  return i;
}

TEST(InstallRecord, WritesItsPrettyTextByteForByte) {
  // The text has no newline at its end, and an empty list stays on one line as [].
  EXPECT_EQ(record_text(RecordFile{}).value(), "{\n  \"v\": 1,\n  \"items\": []\n}");
  InstalledItem one = item(5, "/g/main/a.pk3");
  one.kind = records::CatalogueKind::Mod;
  one.page_url = "https://moh-db.example/m/5";
  one.title = "Caf\xC3\xA9 \"x\"";
  // The title shows both string rules: the two bytes of the accented letter go out as they are,
  // while the quotes are escaped.
  EXPECT_EQ(record_text(RecordFile{1, {one}}).value(),
            "{\n"
            "  \"v\": 1,\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"id\": 5,\n"
            "      \"kind\": \"mod\",\n"
            "      \"title\": \"Caf\xC3\xA9 \\\"x\\\"\",\n"
            "      \"page_url\": \"https://moh-db.example/m/5\",\n"
            "      \"filename\": \"a.pk3\",\n"
            "      \"path\": \"/g/main/a.pk3\",\n"
            "      \"sha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "      \"size\": 3,\n"
                "      \"installed_at\": 1\n"
                "    }\n"
                "  ]\n"
                "}");
  // The displaced original comes last, and only when there is one.
  InstalledItem server = item(0, "/g/main/pak0.pk3");
  server.replaced_original = "/g/main/Pak0.pk3.replaced-1700000000";
  const std::string server_text = record_text(RecordFile{1, {server}}).value();
  // The closing brace is part of the searched text, so the test also proves that no field follows
  // replaced_original.
  EXPECT_NE(server_text.find("      \"installed_at\": 1,\n"
                             "      \"replaced_original\": \"/g/main/Pak0.pk3.replaced-1700000000\"\n"
                             "    }"),
            std::string::npos)
      << server_text;
  EXPECT_EQ(records::json::read_text<RecordFile>(server_text).value(), (RecordFile{1, {server}}));
  // The byte FF cannot occur in UTF-8, so this path has no JSON form. Writing has to fail with a
  // message instead of storing an altered path that would no longer lead to the file.
  InstalledItem bad = item(1, fs::path("/g/\xFF.pk3"));
  EXPECT_EQ(record_text(RecordFile{1, {bad}}).error().text, "path contains invalid UTF-8 characters");
}

TEST(InstallRecord, ReadsByTheRecordRules) {
  // The object is left open so that a case can append more fields before closing it. One case cuts
  // off the final 9 and adds -1, which makes installed_at negative and must fail.
  const std::string full =
      "{\"id\":1,\"filename\":\"a.pk3\",\"path\":\"/g/a.pk3\",\"sha256\":\"x\",\"size\":3,\"installed_at\":9";
  struct Case {
    std::string text;
    std::size_t items;  // read as this many items; 0 with `error` set: fails
    // Empty means the text must be read, "*" accepts any failure, and other text must occur
    // somewhere in the message.
    std::string error;
  };
  // Unknown fields are skipped and any v is taken, here 7, but a repeated known field fails.
  // Structs may also come as arrays in field order: nine elements will do for an item because the
  // tenth, replaced_original, may be absent. The item [1] reports length 4, not 1, since kind,
  // title and page_url have defaults and filename, at index 4, is the first field that must be
  // there.
  const Case cases[] = {
      {"{\"v\":7,\"items\":[" + full + "}]}", 1, ""},
      {"{\"items\":[],\"v\":1,\"note\":{\"x\":[1]}}", 0, ""},
      {"{\"v\":1,\"items\":[" + full + ",\"note\":1,\"page_url\":null}]}", 1, ""},
      {"{\"items\":[]}", 0, "missing field `v`"},
      {"{\"v\":1,\"items\":[],\"items\":[]}", 0, "duplicate field `items`"},
      {"{\"v\":1,\"items\":[" + full + ",\"sha256\":\"y\"}]}", 0, "duplicate field `sha256`"},
      {"{\"v\":1,\"items\":[{\"id\":1,\"path\":\"/a\",\"sha256\":\"x\",\"size\":3,\"installed_at\":9}]}", 0,
       "missing field `filename`"},
      {"{\"v\":1,\"items\":[" + full.substr(0, full.size() - 1) + "-1}]}", 0, "*"},
      {"{\"v\":1,\"items\":[" + full + ",\"kind\":\"skin\"}]}", 0, "*"},
      {"{\"v\":1,\"items\":[{\"id\":1,\"filename\":\"a\",\"path\":\"/"
       "a\",\"sha256\":\"x\",\"size\":1.5,\"installed_at\":9}]}",
       0, "*"},
      {"{\"v\":1,\"items\":[" + full + ",\"replaced_original\":null}]}", 1, ""},
      {"{\"v\":1,\"items\":[" + full + ",\"replaced_original\":7}]}", 0, "*"},
      {"{\"v\":1,\"items\":[[1,\"map\",\"\",null,\"a\",\"/a\",\"x\",3,9]]}", 1, ""},
      {"[1,[]]", 0, ""},
      {"[1]", 0, "invalid length 1, expected struct RecordFile with 2 elements"},
      {"{\"v\":1,\"items\":[[1]]}", 0, "invalid length 4, expected struct InstalledItem with 10 elements"},
      {"{\"v\":1,\"items\":[]} x", 0, "*"},
  };
  for (const auto& c : cases) {
    auto file = records::json::read_text<RecordFile>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(file.has_value()) << c.text << ": " << file.error();
      EXPECT_EQ(file->items.size(), c.items) << c.text;
    } else {
      ASSERT_FALSE(file.has_value()) << c.text;
      if (c.error != "*") {
        EXPECT_NE(file.error().find(c.error), std::string::npos) << c.text << ": " << file.error();
      }
    }
  }
  // Here full is closed without kind, title or page_url, so the three values below are what a
  // reader gets for an item lacking them.
  auto defaults = records::json::read_text<RecordFile>("{\"v\":1,\"items\":[" + full + "}]}");
  EXPECT_EQ(defaults->items[0].kind, records::CatalogueKind::Map);
  EXPECT_EQ(defaults->items[0].title, "");
  EXPECT_FALSE(defaults->items[0].page_url.has_value());
}

TEST(InstallRecord, AddsReplacesAndRemovesByPath) {
  fakes::TempFolder root;
  // The test never makes the data folder itself; the first add has to cope with its absence.
  const auto record = root / "data/installed-content.json";
  ASSERT_TRUE(add_item(record, item(1, "/g/main/a.pk3")).has_value());
  ASSERT_TRUE(add_item(record, item(2, "/g/main/b.pk3")).has_value());
  // Paths are compared after tidying: the dot and the trailing slash drop out, so this is a.pk3
  // again. Item 1 goes and item 3 joins at the end, which gives the order 2, 3, 4 below.
  ASSERT_TRUE(add_item(record, item(3, "/g/./main/a.pk3/")).has_value());
  // Letter case counts in the comparison, so A.pk3 is a second item beside a.pk3.
  ASSERT_TRUE(add_item(record, item(4, "/g/main/A.pk3")).has_value());
  auto items = load(record);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, 2u);
  EXPECT_EQ(items[1].id, 3u);
  EXPECT_EQ(items[2].id, 4u);
  // Installed again over our own file, a package keeps the game's original
  // that the first install moved aside.
  auto first = item(5, "/g/main/pak0.pk3");
  first.replaced_original = "/g/main/pak0.pk3.replaced-1";
  ASSERT_TRUE(add_item(record, first).has_value());
  // Item 6 names no original of its own and must take over the one from item 5. Were it lost here,
  // a later removal could not find the game's file.
  ASSERT_TRUE(add_item(record, item(6, "/g/main/pak0.pk3")).has_value());
  EXPECT_EQ(load(record).back().id, 6u);
  EXPECT_EQ(load(record).back().replaced_original, fs::path("/g/main/pak0.pk3.replaced-1"));
  ASSERT_TRUE(remove_item(record, "/g/main/pak0.pk3").has_value());
  ASSERT_TRUE(remove_item(record, "/g/main/b.pk3").has_value());
  // Removing a path that is not recorded succeeds and changes nothing, so items 3 and 4 remain.
  ASSERT_TRUE(remove_item(record, "/g/main/none.pk3").has_value());
  EXPECT_EQ(load(record).size(), 2u);
  // A bare file name has an empty parent path, and save refuses it.
  EXPECT_EQ(save("installed-content.json", RecordFile{}).error().text, "the install record has no directory");
}

// An unreadable record used to be taken as empty, and the next save dropped
// every item in it.
TEST(InstallRecord, MovesAnUnreadableRecordAsideBeforeWriting) {
  fakes::TempFolder root;
  const auto record = root.write("installed-content.json", "{\"v\":1,\"items\":[{\"id\":1");
  EXPECT_TRUE(load(record).empty());
  ASSERT_TRUE(add_item(record, item(2, "/g/main/b.pk3")).has_value());
  // The damaged bytes are kept unchanged under the .bad name, so their content can still be
  // recovered by hand.
  EXPECT_EQ(fakes::read_file(root / "installed-content.json.bad"), "{\"v\":1,\"items\":[{\"id\":1");
  ASSERT_EQ(load(record).size(), 1u);

  // When it cannot be moved aside, nothing is written.
  class NoRename : public host::FileOps {
   public:
    int rename(const fs::path&, const fs::path&) override {
      errno = EACCES;
      return -1;
    }
  } ops;
  fakes::TempFolder other;
  const auto kept = other.write("installed-content.json", "garbage");
  // The add must fail as a whole: writing the new record anyway would destroy the bytes that could
  // not be moved aside.
  EXPECT_FALSE(add_item(kept, item(3, "/g/c.pk3"), ops).has_value());
  EXPECT_EQ(fakes::read_file(kept), "garbage");
  EXPECT_FALSE(fs::exists(other / "installed-content.json.bad"));
}

// There used to be no lock: a catalogue install and a join recording at
// once could drop one of the two.
TEST(InstallRecord, ConcurrentAddsAreAllKept) {
  fakes::TempFolder root;
  const auto record = root / "installed-content.json";
  // Must stay at 100 or below, as ids are t * 100 + i: 0 to 39 for one thread and 100 to 139 for
  // the other. The paths differ too, so no add replaces another and all 80 items must be there.
  constexpr int per_thread = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i)
        ASSERT_TRUE(add_item(record, item(static_cast<std::uint64_t>(t * 100 + i),
                                          "/g/main/" + std::to_string(t) + "_" + std::to_string(i) + ".pk3"))
                        .has_value());
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load(record).size(), 2u * per_thread);
}

// A save used to leave the record unflushed before its move.
TEST(InstallRecord, FlushesTheRecordBeforeTheMove) {
  class Watch : public host::FileOps {
   public:
    int sync(int fd) override {
      // Set before the real call, so it tells that a flush was asked for, not that it succeeded.
      synced = true;
      return FileOps::sync(fd);
    }
    int rename(const fs::path& from, const fs::path& to) override {
      // Overwritten by each rename, so the last one decides; here that has to be one that came
      // after a flush.
      moved_after_sync = synced;
      return FileOps::rename(from, to);
    }
    bool synced = false, moved_after_sync = false;
  } ops;
  fakes::TempFolder root;
  ASSERT_TRUE(add_item(root / "installed-content.json", item(1, "/g/a.pk3"), ops).has_value());
  EXPECT_TRUE(ops.moved_after_sync);
}

TEST(InstallRecord, ListsWhatIsStillInTheContentFolders) {
  fakes::TempFolder root;
  const auto main = root.folder("main");
  root.write("main/grew.pk3", "abcd");
  root.write("main/same.pk3", "xyz");
  root.write("main/old.pk3", "abc");
  root.folder("main/dir.pk3");
  root.write("main/sub/deep.pk3", "abc");
  root.write("other/else.pk3", "abc");
  auto untitled = item(4, main / "old.pk3", 0);
  untitled.title = "";
  // Four entries drop out: a directory, a file in a subfolder, a file in another folder and a file
  // that is gone. Items 2 and 9 name the same file in two spellings, and both stay.
  const std::vector<InstalledItem> items{
      item(1, main / "grew.pk3", 5), item(2, main / "same.pk3", 5),     untitled,
      item(5, main / "dir.pk3", 9),  item(6, main / "sub/deep.pk3", 9), item(7, root / "other/else.pk3", 9),
      item(8, main / "gone.pk3", 9), item(9, main / "./same.pk3", 7)};
  const auto listing = sorted_listing(items, {main});
  ASSERT_EQ(listing.items.size(), 4u);
  // Newest first by installed_at: 7, then 5 twice, then 0. Items 1 and 2 share the time 5 and come
  // out as 1, 2.
  EXPECT_EQ(listing.items[0].id, 9u);
  EXPECT_EQ(listing.items[1].id, 1u);
  EXPECT_TRUE(listing.items[1].changed);
  // The size is the one on disk, 4 bytes, not the recorded 3; that difference is what marks the
  // row as changed.
  EXPECT_EQ(listing.items[1].size, 4u);
  EXPECT_EQ(listing.items[2].id, 2u);
  EXPECT_FALSE(listing.items[2].changed);
  EXPECT_EQ(listing.items[3].title, "old.pk3");
  // The sum of the sizes on disk, 3 + 4 + 3 + 3, with same.pk3 counted once for each of its two
  // rows.
  EXPECT_EQ(listing.total_size, 13u);
  EXPECT_FALSE(listing.items[0].restores_original);
  EXPECT_EQ(sorted_listing({}, {main}), InstalledPayload{});

  // A row says when its removal puts the game's own file back: only while
  // that file is still where the install moved it.
  root.write("main/pak0.pk3", "server's");
  auto server = item(10, main / "pak0.pk3", 9);
  server.replaced_original = main / "pak0.pk3.replaced-1";
  EXPECT_FALSE(sorted_listing({server}, {main}).items[0].restores_original);
  root.write("main/pak0.pk3.replaced-1", "game's");
  EXPECT_TRUE(sorted_listing({server}, {main}).items[0].restores_original);
  // A bare name has an empty parent path, which a plain comparison would find equal to the empty
  // folder. An empty folder must contain nothing.
  EXPECT_FALSE(path_within("a.pk3", {""}));
}

TEST(InstallRecord, RecordsAJoinInstall) {
  fakes::TempFolder root;
  const auto record = root / "data/installed-content.json";
  const auto package = root.write("main/srv.pk3", "abc");
  record_join_install_at(record, 0, "Server pack", package);
  // This path leads to a directory and the next call has no record to write to. Both must pass
  // quietly and leave the single item from the first call.
  record_join_install_at(record, 0, "x", root / "main/..");
  record_join_install_at(std::nullopt, 0, "x", package);
  const auto items = load(record);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].filename, "srv.pk3");
  EXPECT_EQ(items[0].size, 3u);
  EXPECT_EQ(items[0].kind, records::CatalogueKind::Map);
  EXPECT_FALSE(items[0].page_url.has_value());
  EXPECT_GT(items[0].installed_at, 0u);
}

}  // namespace
}  // namespace app::installed
