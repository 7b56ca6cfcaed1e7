/*
 * Builds small game folders with real zip archives, pipes and loose files, then checks which maps
 * the index finds, which copy comes first and what is reported as skipped or unreadable. bsp() and
 * write_pk3() make the input, and provider_entries() flattens a record into strings whose order
 * can be compared. A build calls build_map_index() once for each data folder, in rising
 * precedence, then finish_map_index() before look-ups and counts. One index gathers the results of
 * these calls.
 */
#include "core/mapindex/map_index.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/temp_folder.hpp"

namespace core::mapindex {
namespace {

namespace fs = std::filesystem;

// Writes a four-byte ident, then version and checksum as little-endian 32-bit numbers, then 64
// filler bytes. Version 19 becomes 13 00 00 00. An ident of another length would shift both
// numbers.
std::string bsp(std::uint32_t version, std::uint32_t checksum, std::string_view ident = "2015") {
  std::string bytes(ident);
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((version >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((checksum >> (8 * i)) & 0xFF);
  return bytes + std::string(64, 'x');
}

struct Entry {
  std::string name;
  std::string content;
  std::int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
};

// The ASSERTs return from this helper only; the calling test carries on after a failure, with the
// archive incomplete or absent.
void write_pk3(const fs::path& file, const std::vector<Entry>& entries) {
  fs::create_directories(file.parent_path());
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& e : entries) {
    // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close(). The
    // entries must therefore outlive that call, which is why they are taken by reference and
    // looped over by reference.
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    const zip_int64_t at = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // zip_file_add() returns -1 on failure, which the casts below would turn into a huge index.
    ASSERT_GE(at, 0);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), e.method, 0), 0);
    if (e.encrypted) {
      ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(at), ZIP_EM_AES_256, "secret"), 0);
    }
  }
  // libzip writes the archive here, so errors in compressing, encrypting or writing surface at
  // this point.
  ASSERT_EQ(zip_close(archive), 0);
}

// Keeps the providers' order, so comparing the result also checks precedence. A loose file shows
// its own name before the colon, a package the package's name.
std::vector<std::string> provider_entries(const MapRecord& record) {
  std::vector<std::string> out;
  for (const auto& p : record.providers) out.push_back(fs::path(p.path).filename().string() + ":" + p.entry);
  return out;
}

TEST(BspHeader, Rules) {
  // Versions 17 and 21 pass while 16 and 22 are refused. The ident does not decide acceptance:
  // "IBSP" is read as Other. The checksum's bits are taken as signed, so 0xFFFFFFFE is -2. Eleven
  // bytes are one short of the twelve that ident, version and checksum take.
  const struct {
    std::string bytes;
    bool ok;
    BspKind kind;
    std::int32_t checksum;
  } cases[] = {
      {bsp(19, 0x12345678), true, BspKind::Ident2015, 0x12345678},
      {bsp(17, 0xFFFFFFFE, "EALA"), true, BspKind::IdentEala, -2},
      {bsp(21, 7, "IBSP"), true, BspKind::Other, 7},
      {bsp(16, 7), false, {}, 0},
      {bsp(22, 7), false, {}, 0},
      {bsp(19, 7).substr(0, 11), false, {}, 0},
  };
  for (const auto& c : cases) {
    const auto header = parse_bsp_header(c.bytes);
    ASSERT_EQ(header.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(header->kind, c.kind);
    EXPECT_EQ(header->checksum, c.checksum);
  }
  const auto v16 = parse_bsp_header(bsp(16, 0));
  EXPECT_EQ(v16.error().kind, BspHeaderError::Kind::UnsupportedVersion);
  EXPECT_EQ(v16.error().version, 16u);
  // Too few bytes count as a read problem, not as an unsupported version.
  EXPECT_EQ(parse_bsp_header("short").error().kind, BspHeaderError::Kind::Io);
}

TEST(MapIndexPackages, SortedByLowerCasedNameThenExactName) {
  fakes::TempFolder root;
  root.write("b.pk3", "");
  // Equal to b.pk3 once lower-cased, so the exact name decides and 'B' (66) sorts before 'b' (98).
  // The test needs a file system that tells the two apart.
  root.write("B.pk3", "");
  root.write("ab.pk3", "");
  root.write("AA.pk3", "");
  // A pk3dir must be a folder, so this plain file is expected to be missing from the list, while
  // dir.PK3DIR is kept.
  root.write("file.pk3dir", "");
  root.write("notes.txt", "");
  root.folder("dir.PK3DIR");
  std::vector<fs::path> entries;
  // directory_iterator gives no particular order, so the sorting has to come from list_packages().
  for (const auto& e : fs::directory_iterator(root.path())) entries.push_back(e.path());
  std::vector<std::string> names;
  for (const auto& p : list_packages(entries)) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"AA.pk3", "ab.pk3", "B.pk3", "b.pk3", "dir.PK3DIR"}));
}

// The copy found last comes first: the expansion's data folder over "main",
// a loose file over its folder's packages, zz.pk3 over aa.pk3.
TEST(MapIndexBuild, LastFoundFirstAcrossFoldersAndPackages) {
  fakes::TempFolder game;
  // The five copies of dm/x carry checksums 1 to 5, which shows which one ended up in front.
  write_pk3(game / "main/aa.pk3", {{"maps/dm/x.bsp", bsp(19, 1)}, {"maps/dm/only.bsp", bsp(19, 9)}});
  write_pk3(game / "main/zz.pk3", {{"MAPS/DM/X.bsp", bsp(19, 2), ZIP_CM_STORE}, {"sound/a.wav", "riff"}});
  game.write("main/maps/dm/x.bsp", bsp(19, 3));
  game.write("main/zz.pk3dir/maps/dm/x.bsp", bsp(19, 4));
  game.write("mainta/maps/dm/X.bsp", bsp(20, 5));

  MapIndex index;
  ASSERT_TRUE(build_map_index(index, game / "main"));
  // Comes after main on purpose: the folder added later takes precedence, so its X.bsp leads the
  // providers.
  ASSERT_TRUE(build_map_index(index, game / "mainta"));
  finish_map_index(index);

  const MapRecord* x = lookup_map(index, "MAPS/dm/X.bsp");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(provider_entries(*x),
            (std::vector<std::string>{"X.bsp:maps/dm/X.bsp", "x.bsp:maps/dm/x.bsp", "zz.pk3dir:maps/dm/x.bsp",
                                      "zz.pk3:MAPS/DM/X.bsp", "aa.pk3:maps/dm/x.bsp"}));
  // The display name takes its spelling from the leading copy, mainta's X.bsp, rather than from
  // the first one read.
  EXPECT_EQ(x->name, "dm/X");
  EXPECT_EQ(x->providers.front().source, MapSource::LooseFile);
  EXPECT_EQ(x->providers.front().header.checksum, 5);
  EXPECT_EQ(x->providers[2].source, MapSource::Folder);
  // For a folder package the path is the folder itself; the entry holds the rest, just as for an
  // archive.
  EXPECT_EQ(x->providers[2].path, game / "main/zz.pk3dir");
  EXPECT_EQ(lookup_map(index, "dm/only")->providers.front().header.checksum, 9);
  EXPECT_EQ(lookup_map(index, "dm/none"), nullptr);
  // A blank name has no key and finds nothing, with no error.
  EXPECT_EQ(lookup_map(index, "  "), nullptr);
  // The maps are dm/x and dm/only. Just dm/x has more than one copy, so the shared count is 1;
  // sound/a.wav adds to neither.
  EXPECT_EQ(index.map_count, 2u);
  EXPECT_EQ(index.shared_map_count, 1u);
  EXPECT_EQ(index.archives, 2u);
  EXPECT_EQ(index.folders, 1u);
  EXPECT_EQ(index.loose_files, 2u);
  EXPECT_EQ(index.skipped_count, 0u);
}

// An entry whose name is not its own key is no map: "maps/maps/x.bsp" was
// filed as "maps/x" and "maps/\0m/foo.bsp" (the reader gives the NUL as a
// space) as " m/foo", keys that no look-up of their names ever reaches.
TEST(MapIndexBuild, EveryMapIsFoundByItsOwnName) {
  fakes::TempFolder root;
  write_pk3(root / "main" / "pak0.pk3", {{"maps/maps/x.bsp", bsp(19, 1)},
                                         {"maps/ m/foo.bsp", bsp(19, 2)},
                                         {"maps/x.bsp", bsp(19, 3)},
                                         {"maps/dm/maps/y.bsp", bsp(19, 4)}});
  MapIndex index;
  ASSERT_TRUE(build_map_index(index, root / "main").has_value());
  finish_map_index(index);
  // Four entries leave two maps, x and dm/maps/y. A second "maps/" is refused only right after the
  // first, not deeper in the path.
  ASSERT_EQ(index.map_count, 2u);
  ASSERT_EQ(index.maps.count(MapKey{"x"}), 1u);
  EXPECT_EQ(provider_entries(index.maps.at(MapKey{"x"})), std::vector<std::string>{"pak0.pk3:maps/x.bsp"});
  EXPECT_EQ(index.maps.count(MapKey{"dm/maps/y"}), 1u);
  // Compares addresses, so the look-up must reach this very record and not merely one with equal
  // content.
  for (const auto& [key, record] : index.maps) EXPECT_EQ(lookup_map(index, record.name), &record) << key.value;
  // The refused names are passed over silently; the unreadable list is for maps whose header could
  // not be used.
  EXPECT_TRUE(index.unreadable.empty());
}

TEST(MapIndexBuild, UnreadablePackagesAreLeftOutWithTheirReason) {
  fakes::TempFolder game;
  const auto main = game.folder("main");
  game.write("main/a-not-zip.pk3", "this is no archive at all");
  // Whether libzip can write AES depends on how it was built, so the expectations below follow
  // this flag. The same goes for bzip2.
  const bool can_encrypt = zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
  if (can_encrypt)
    write_pk3(
        main / "b-encrypted.pk3",
        {{"maps/before.bsp", bsp(19, 1)}, {"secret.txt", "x", ZIP_CM_DEFLATE, true}, {"maps/after.bsp", bsp(19, 2)}});
  const bool can_bzip2 = zip_compression_method_supported(ZIP_CM_BZIP2, 1) != 0;
  if (can_bzip2)
    write_pk3(main / "c-bzip2.pk3", {{"maps/b1.bsp", bsp(19, 3)}, {"maps/b2.bsp", bsp(19, 4), ZIP_CM_BZIP2}});
  // A pipe without a writer would block a plain open, so the type has to be checked first.
  ASSERT_EQ(::mkfifo((main / "d-fifo.pk3").c_str(), 0644), 0);
  write_pk3(main / "e-good.pk3",
            {{"maps/good.bsp", bsp(19, 5)}, {"maps/old.bsp", bsp(16, 0)}, {"maps/short.bsp", "2015"}});
  game.folder("main/f-folder.pk3/maps");
  game.write("main/f-folder.pk3/maps/dm/folder.bsp", bsp(19, 6));
  game.write("main/g-file.pk3dir", "ignored");
  game.folder("main/h-empty.pk3dir");
  game.write("main/maps/notes.txt", "ignored");
  game.write("main/maps/bad.bsp", bsp(22, 0));

  MapIndex index;
  ASSERT_TRUE(build_map_index(index, main));
  finish_map_index(index);

  std::vector<std::string> skipped;
  for (const auto& s : index.skipped) skipped.push_back(fs::path(s.path).filename().string());
  std::vector<std::string> expected{"a-not-zip.pk3"};
  if (can_encrypt) expected.push_back("b-encrypted.pk3");
  if (can_bzip2) expected.push_back("c-bzip2.pk3");
  expected.push_back("d-fifo.pk3");
  // Skipped packages appear in package order. f-folder.pk3 is absent because a folder with that
  // ending is read as a folder package.
  EXPECT_EQ(skipped, expected);
  // The archive reader's own text, without the error's own sentence.
  EXPECT_EQ(index.skipped.front().reason.rfind("could not", 0), std::string::npos) << index.skipped.front().reason;
  EXPECT_FALSE(index.skipped.front().reason.empty());
  EXPECT_EQ(index.skipped.back().reason, "not a regular file");

  // secret.txt is no map, yet its encryption ends the reading of the package: what came before it
  // stays indexed, what follows is lost.
  EXPECT_EQ(lookup_map(index, "before") != nullptr, can_encrypt);  // read before the failing entry
  EXPECT_EQ(lookup_map(index, "after"), nullptr);
  EXPECT_EQ(lookup_map(index, "b1") != nullptr, can_bzip2);
  EXPECT_EQ(lookup_map(index, "b2"), nullptr);
  EXPECT_NE(lookup_map(index, "good"), nullptr);
  EXPECT_NE(lookup_map(index, "dm/folder"), nullptr);

  // The entries are old.bsp with version 16, short.bsp with four bytes, and the loose bad.bsp with
  // version 22. None of them stops the rest of its package or folder from being read.
  ASSERT_EQ(index.unreadable.size(), 3u);
  EXPECT_EQ(index.unreadable[0].entry, "maps/old.bsp");
  EXPECT_EQ(std::get<UnreadableProblem::UnsupportedVersion>(index.unreadable[0].problem.problem).version, 16u);
  EXPECT_TRUE(std::holds_alternative<UnreadableProblem::Io>(index.unreadable[1].problem.problem));
  EXPECT_EQ(index.unreadable[2].path, main / "maps/bad.bsp");
  EXPECT_EQ(index.unreadable[2].entry, "maps/bad.bsp");
  // Only e-good.pk3 counts. A skipped archive is left out of the number even when some of its maps
  // were kept.
  EXPECT_EQ(index.archives, 1u);
  // f-folder.pk3 and h-empty.pk3dir: a folder package counts even with nothing in it.
  EXPECT_EQ(index.folders, 2u);
  // bad.bsp counts although its header is refused; notes.txt does not.
  EXPECT_EQ(index.loose_files, 1u);
}

TEST(MapIndexBuild, ContentFolderFailures) {
  fakes::TempFolder game;
  const auto file = game.write("main", "a file");
  MapIndex index;
  const auto built = build_map_index(index, file);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text(), "game path is not a directory: " + file.string());

  // A data folder with nothing in it adds nothing and does not fail.
  const auto empty = game.folder("mainta");
  // The same index is used again after the failed build, and ends with no maps.
  ASSERT_TRUE(build_map_index(index, empty));
  finish_map_index(index);
  EXPECT_EQ(index.map_count, 0u);
}

TEST(MapIndexBuild, SkipReasonsNameOtherPathsAndFollowTheCauses) {
  const fs::path package = "/game/main/x.pk3dir";
  const MapIndexError walk{MapIndexError::Kind::Walk, package / "maps", {}, {"walker text", "cause"}};
  // The failing path lies below the package, so the full sentence is kept, and the causes follow
  // it joined by colons.
  EXPECT_EQ(skip_reason(walk, package), "could not walk /game/main/x.pk3dir/maps: walker text: cause");
  const MapIndexError open{MapIndexError::Kind::Open, package, {}, {"Permission denied"}};
  // Here the path is the package itself, which the reader of the reason already has, so the cause
  // stands alone.
  EXPECT_EQ(skip_reason(open, package), "Permission denied");
  const MapIndexError outside{MapIndexError::Kind::OutsideRoot, "/elsewhere/a.bsp", package, {"prefix not found"}};
  EXPECT_EQ(skip_reason(outside, package),
            "walked path /elsewhere/a.bsp is outside provider root /game/main/x.pk3dir: prefix not found");
}

}  // namespace
}  // namespace core::mapindex
