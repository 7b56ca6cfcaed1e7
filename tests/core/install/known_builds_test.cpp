/*
 * Checks the hashing of files, the look-up from a digest to a build title, the search for data
 * folders and the wording of install errors. hash_file() gives a digest that known_build_title()
 * turns into a title or nothing; when it fails, it gives an InstallError instead. The error texts
 * are built from a kind, a path and an error code, so that test needs no files.
 */
#include "core/install/known_builds.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host/regular_file.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::install {
namespace {

TEST(HashFile, DigestsWholeFilesInLowerCaseHex) {
  fakes::TempFolder tmp;
  const auto empty = hash_file(tmp.write("empty.exe", ""));
  ASSERT_TRUE(empty);
  // This is the SHA-256 of zero bytes: an empty file is hashed like any other and is not an error.
  EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(known_build_title(*empty));

  // Larger than the read buffer, and not a multiple of it.
  const auto big = hash_file(tmp.write("big.exe", std::string(8192 * 3 + 5, 'a')));
  ASSERT_TRUE(big);
  // The input is 24581 bytes, three blocks of 8192 and 5 more. A loop that dropped the short last
  // read, or hashed stale bytes after it, would give another digest.
  EXPECT_EQ(*big, "8f9e6b602c6aaa77af63581d19204b43153c7a65e5bcf56ff8a4be7e98a1d88d");
}

TEST(HashFile, OnlyRegularFilesAreRead) {
  fakes::TempFolder tmp;
  const auto fifo = tmp / "MOHAA.exe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A pipe, a folder and a missing path must fail alike. The pipe has no writer, so a blocking
  // open would hang the test.
  for (const auto& path : {fifo, tmp.folder("moh_spearhead.exe"), tmp / "missing.exe"}) {
    const auto digest = hash_file(path);
    ASSERT_FALSE(digest) << path;
    EXPECT_EQ(digest.error().kind, InstallError::Kind::Inspect);
    EXPECT_EQ(digest.error().message(), "could not inspect " + path.string());
  }
}

TEST(KnownBuilds, ExactDigestsOnly) {
  const std::string row1 = "ed028e97cb56ea3a89a821635b07e0ed87bcbab751b6e13e88edc9c02dfc88cc";
  EXPECT_EQ(known_build_title(row1), "Medal of Honor: Allied Assault 1.11 (retail disc, French)");
  EXPECT_EQ(known_build_title("7a6ee79a01b82dce2fce36e8eb474cc32718bccb58b039847798c222e0113ccf"),
            "Medal of Honor: Allied Assault Breakthrough 2.40 (retail disc, French)");
  std::string upper = row1;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Near misses: 63 digits, 65 digits, the same digest in upper case, and nothing at all. The
  // look-up neither matches prefixes nor folds case.
  for (const auto& other : {row1.substr(0, 63), row1 + "0", upper, std::string()})
    EXPECT_FALSE(known_build_title(other)) << other;
}

TEST(DataFolders, PresentInAnyLetterCase) {
  fakes::TempFolder game;
  game.folder("Main");
  game.write("mainta", "a file, not a folder");
  EXPECT_EQ(data_folder_present(game.path(), Product::AlliedAssault), Product::AlliedAssault);
  EXPECT_FALSE(data_folder_present(game.path(), Product::Spearhead));
  EXPECT_FALSE(data_folder_present(game.path(), Product::Breakthrough));
}

TEST(InstallErrors, Texts) {
  const std::filesystem::path p = "/games/mohaa";
  using K = InstallError::Kind;
  EXPECT_EQ(fmt_install_error({K::NotADirectory, p, {}}), "install path is not a directory: /games/mohaa");
  EXPECT_EQ(fmt_install_error({K::NoDataDirectory, p, {}}),
            "no main, mainta, or maintt data directory found in /games/mohaa");
  EXPECT_EQ(fmt_install_error({K::CopyIncomplete, p, {}}), "installation copy is incomplete: /games/mohaa");
  EXPECT_EQ(fmt_install_error({K::Inspect, p, std::make_error_code(std::errc::permission_denied)}),
            "could not inspect /games/mohaa");
  // The explicit length 4 keeps the bytes after the NUL; a plain literal would end at "/g". This
  // cause changes the sentence and drops the path, whereas permission_denied above leaves the
  // usual text.
  EXPECT_EQ(fmt_install_error({K::Inspect, std::string("/g\0x", 4), host::unusable_path(std::string("/g\0x", 4))}),
            "install path cannot be used: path contains a NUL byte");
  // Bytes that are not text are replaced, not escaped.
  EXPECT_EQ(fmt_install_error({K::NotADirectory, "/g\xff", {}}), "install path is not a directory: /g\xEF\xBF\xBD");
  // A path is repeated as outside text is: its first 200 characters.
  EXPECT_EQ(fmt_install_error({K::NotADirectory, std::string(100000, 'p'), {}}),
            "install path is not a directory: " + std::string(200, 'p') + "\u2026");
}

}  // namespace
}  // namespace core::install
