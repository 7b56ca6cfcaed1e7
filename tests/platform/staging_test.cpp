/*
 * Checks the step that writes overlay files into a staging folder and pairs each staged path with
 * its destination. Staging only prepares: nothing appears at the destination root. If one file
 * fails, those already staged by the same call are removed, which a file layer that refuses its
 * third open brings about.
 */
#include "platform/engine/staging.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Counts direct entries only, which is enough to show leftovers because staged files lie straight
// in the staging folder.
std::size_t count(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(Staging, StagedFilesAreKeptUnderFreshNamesAndPairedInOrder) {
  fakes::TempFolder game;
  const auto staging = game.folder(".quillmar-engines");
  const auto root = staging / "reborn";
  // The first two files have equal contents, so their differing staged names show that equal files
  // are not merged. The backslash in the second name must become a folder level, giving
  // sub/two.dll.
  const std::vector<OverlayFile> files{{"MOHAA.exe", bytes("one")}, {"sub\\two.dll", bytes("one")}, {"empty.txt", {}}};
  auto pairs = stage_overlay_files(files, staging, root);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 3u);
  EXPECT_EQ((*pairs)[0].destination, root / "MOHAA.exe");
  EXPECT_EQ((*pairs)[1].destination, root / "sub/two.dll");
  EXPECT_EQ((*pairs)[2].destination, root / "empty.txt");
  EXPECT_NE((*pairs)[0].staged, (*pairs)[1].staged);
  EXPECT_EQ(fakes::read_file((*pairs)[1].staged), "one");
  EXPECT_EQ(fakes::read_file((*pairs)[2].staged), "");
  EXPECT_EQ((*pairs)[0].staged.parent_path(), staging);
  EXPECT_FALSE(std::filesystem::exists(root));

  auto none = stage_overlay_files({}, staging, root);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Still the three files of the first call: an empty list succeeds and adds nothing.
  EXPECT_EQ(count(staging), 3u);
}

TEST(Staging, AMissingFolderIsAFileSystemFailureNamingIt) {
  fakes::TempFolder game;
  const auto missing = game / "missing";
  auto staged = write_staged_file(missing, "x");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().kind, EngineErrorKind::Filesystem);
  EXPECT_EQ(staged.error().path, missing);
}

class FailThird : public host::FileOps {
 public:
  int open_exclusive(const std::filesystem::path& p, unsigned m) override {
    // Only the third call on this object is refused; the first two and any later ones reach the
    // real system.
    if (++opened_ == 3) {
      errno = EACCES;
      return -1;
    }
    return FileOps::open_exclusive(p, m);
  }

 private:
  int opened_ = 0;
};

TEST(Staging, AFailureRemovesEverythingThisCallStaged) {
  fakes::TempFolder game;
  const auto staging = game.folder("stage");
  const std::vector<OverlayFile> files{{"a", bytes("1")}, {"b", bytes("2")}, {"c", bytes("3")}};
  FailThird ops;
  auto pairs = stage_overlay_files(files, staging, game / "dest", ops);
  ASSERT_FALSE(pairs);
  // EACCES is reported as Protected, and the path is the staging folder, not the name of the file
  // being made.
  EXPECT_EQ(pairs.error().kind, EngineErrorKind::Protected);
  EXPECT_EQ(pairs.error().path, staging);
  EXPECT_EQ(count(staging), 0u);
}

}  // namespace
}  // namespace platform::engine
