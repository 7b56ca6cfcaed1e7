/*
 * Checks reading a whole file under a size cap, where a refusal carries a kind of problem, a short
 * reason and a full text naming the path. The accepted cases fix the cap's exact edge, and the
 * refused ones use entries that would block, never end or be huge if they were simply read.
 */
#include "host/small_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/fakes/temp_folder.hpp"

namespace {

using host::SmallFileProblem;

TEST(SmallFile, ReadsARegularFileUpToItsCap) {
  fakes::TempFolder folder;
  const auto file = folder.write("a.json", "12345");
  // The cap is inclusive: five bytes pass with a cap of 5 and are refused with 4 below. An empty
  // file passes even with a cap of 0.
  EXPECT_EQ(host::read_small_file(file, 5).value(), "12345");
  EXPECT_EQ(host::read_small_file(folder.write("empty", ""), 0).value(), "");
  // Through a link as well.
  std::filesystem::create_symlink(file, folder / "link");
  EXPECT_EQ(host::read_small_file(folder / "link", 64).value(), "12345");

  auto larger = host::read_small_file(file, 4);
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().problem, SmallFileProblem::TooLarge);
  EXPECT_EQ(larger.error().reason(), "larger than 4 bytes");
}

// Everything here is answered at once, without waiting on a writer or
// reading a byte.
TEST(SmallFile, WhatIsNotASmallRegularFileIsRefusedAtOnce) {
  fakes::TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder / "zero");
  std::filesystem::create_symlink(folder / "pipe", folder / "pipe-link");
  folder.folder("dir");
  {
    const auto huge = folder.write("huge", "");
    // The shift gives 4 GiB and is done in uintmax_t because it would overflow an int.
    std::filesystem::resize_file(huge, std::uintmax_t{4} << 30);  // sparse: takes no room
  }
  struct Case {
    const char* name;
    SmallFileProblem problem;
    const char* reason;
  };
  // The links show that the type is judged on what a link leads to. "huge/below" treats a regular
  // file as a folder, which the system reports differently from an absent name, yet it counts as
  // missing too.
  const Case cases[] = {
      {"pipe", SmallFileProblem::NotRegular, "not a regular file"},
      {"pipe-link", SmallFileProblem::NotRegular, "not a regular file"},
      {"zero", SmallFileProblem::NotRegular, "not a regular file"},
      {"dir", SmallFileProblem::NotRegular, "not a regular file"},
      {"huge", SmallFileProblem::TooLarge, "larger than 65536 bytes"},
      {"missing", SmallFileProblem::Missing, "does not exist"},
      {"huge/below", SmallFileProblem::Missing, "does not exist"},
  };
  for (const auto& c : cases) {
    // 64 * 1024 is the 65536 that the reason for "huge" has to name.
    auto read = host::read_small_file(folder / c.name, 64 * 1024);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().problem, c.problem) << c.name;
    EXPECT_EQ(read.error().reason(), c.reason) << c.name;
    EXPECT_EQ(read.error().missing(), c.problem == SmallFileProblem::Missing) << c.name;
    EXPECT_NE(read.error().text().find(c.name), std::string::npos) << read.error().text();
  }
}

TEST(SmallFile, ASystemRefusalCarriesItsReason) {
  fakes::TempFolder folder;
  // The relative target resolves beside the link, so it points at itself and the system gives up
  // following it. That is neither missing nor irregular, so it falls to Failed and keeps the
  // system's error code.
  std::filesystem::create_symlink("loop", folder / "loop");
  const auto file = folder / "loop";
  auto read = host::read_small_file(file, 64);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().problem, SmallFileProblem::Failed);
  EXPECT_EQ(read.error().io, std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(read.error().text(), "could not read " + file.string() + ": Too many levels of symbolic links");
}

}  // namespace
