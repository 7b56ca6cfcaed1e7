/*
 * Runs identify() on throwaway folder trees and checks which games it reports, which program files
 * it lists, and the exact text of its refusals. identified_json() folds success and failure into
 * one string, so either can be compared with a literal. Expected roots come from root_of(),
 * because the reported root is canonical and a temporary folder may itself lie behind a symbolic
 * link. Each test builds its own folders, so nothing passes from one test to the next.
 */
#include "core/install/identify.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/install/known_builds.hpp"
#include "records/json/json.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::install {
namespace {

using records::Product;

// The refusal's message stands in for the JSON when identify() fails, and the writer's error text
// does when the record cannot be written.
std::string identified_json(const std::filesystem::path& path) {
  auto installation = identify(path);
  if (!installation) return installation.error().message();
  auto text = records::json::write_compact(*installation);
  return text ? *text : text.error();
}

std::string root_of(const fakes::TempFolder& folder) { return std::filesystem::canonical(folder.path()).string(); }

// An expansion needs main beside it to be playable: mainta alone yields Spearhead as a product and
// an empty playable list, while Main with maintt yields both games in both lists.
TEST(Identify, GamesAndPlayableGamesFollowTheDataFolders) {
  const struct {
    std::vector<const char*> folders;
    std::vector<Product> products;
    std::vector<Product> playable;
  } cases[] = {
      {{"main"}, {Product::AlliedAssault}, {Product::AlliedAssault}},
      {{"mainta"}, {Product::Spearhead}, {}},
      {{"Main", "maintt"},
       {Product::AlliedAssault, Product::Breakthrough},
       {Product::AlliedAssault, Product::Breakthrough}},
  };
  for (const auto& c : cases) {
    fakes::TempFolder game;
    for (const char* name : c.folders) game.folder(name);
    auto installation = identify(game.path());
    ASSERT_TRUE(installation);
    EXPECT_EQ(installation->products, c.products);
    EXPECT_EQ(installation->playable, c.playable);
  }
}

TEST(Identify, TheInstallationJson) {
  fakes::TempFolder game;
  game.folder("main");
  const std::string root = root_of(game);
  EXPECT_EQ(identified_json(game.path()), R"({"root":")" + root +
                                              R"(","products":["allied_assault"],"playable":["allied_assault"],)"
                                              R"("binaries":[],"identification":{"method":"data_directories_only"}})");

  // Programs in table order, found in any case.
  game.write("openmohaa.exe", "open-source engine");
  // Written after openmohaa.exe yet expected before it, so creation order cannot pass for table
  // order.
  game.write("MOHAA.EXE", "unknown build");
  game.folder("mohaas.exe");  // a folder is not a program
  auto installation = identify(game.path());
  ASSERT_TRUE(installation);
  ASSERT_EQ(installation->binaries.size(), 2u);
  // Reported as found on disk, a path that exists.
  EXPECT_EQ(installation->binaries[0].path, std::filesystem::path(root) / "MOHAA.EXE");
  EXPECT_TRUE(std::filesystem::is_regular_file(installation->binaries[0].path));
  EXPECT_EQ(installation->binaries[1].path, std::filesystem::path(root) / "openmohaa.exe");
  // A SHA-256 digest is 32 bytes, which makes 64 hex digits.
  EXPECT_EQ(installation->binaries[0].sha256.size(), 64u);
  EXPECT_FALSE(installation->binaries[0].known_version);
  EXPECT_EQ(installation->identification.method, records::IdentificationMethod::RecognizedBinaryUnknownHashes);
  // An unrecognized build still writes the field, as an explicit null.
  EXPECT_NE(identified_json(game.path()).find(R"("known_version":null)"), std::string::npos);
}

TEST(Identify, Refusals) {
  fakes::TempFolder game;
  const auto file = game.write("file.txt", "x");
  // This refusal repeats the path as it was passed in; the later ones name the canonical root.
  EXPECT_EQ(identified_json(file), "install path is not a directory: " + file.string());
  EXPECT_EQ(identified_json("/no/such/folder"), "install path is not a directory: /no/such/folder");
  EXPECT_EQ(identified_json(game.path()), "no main, mainta, or maintt data directory found in " + root_of(game));

  // The copy marker wins over the missing data folders; a folder of that name is no marker.
  fakes::TempFolder marked;
  marked.write(".quillmar-copy-incomplete", "copy in progress\n");
  EXPECT_EQ(identified_json(marked.path()), "installation copy is incomplete: " + root_of(marked));
  fakes::TempFolder not_marked;
  not_marked.folder(".quillmar-copy-incomplete");
  // With main present, the folder named like the marker is the only thing left that could cause a
  // refusal.
  not_marked.folder("main");
  EXPECT_TRUE(identify(not_marked.path()));

  // A pipe named like a program is not a program, and is never opened.
  fakes::TempFolder piped;
  piped.folder("main");
  // A blocking open of a pipe waits for a writer, so an identify() that opened these would hang
  // here instead of failing.
  ASSERT_EQ(::mkfifo((piped / "mohaab.exe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((piped / "moh_spearhead.exe").c_str(), 0600), 0);
  EXPECT_TRUE(identify(piped.path()));  // not regular files: not programs
}

TEST(Identify, ALinkIdentifiesAsItsTarget) {
  fakes::TempFolder game;
  game.folder("real/main");
  std::filesystem::create_directory_symlink(game / "real", game / "link");
  auto installation = identify(game / "link");
  ASSERT_TRUE(installation);
  // The root is the link's target, so both paths to one installation give the same record.
  EXPECT_EQ(installation->root, std::filesystem::canonical(game / "real"));
}

TEST(Identify, APathThatIsNotUtf8CannotTravelAsJson) {
  fakes::TempFolder game;
  // The byte 0xff occurs nowhere in valid UTF-8. The main folder made inside rules out the refusal
  // for missing data folders.
  const auto odd = game.folder("odd\xff");
  std::filesystem::create_directory(odd / "main");
  EXPECT_EQ(identified_json(odd), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace core::install
