#include "host/folder_names.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/temp_folder.hpp"

namespace host {
namespace {

TEST(FolderNames, FindsANameInAnyLetterCase) {
  fakes::TempFolder game;
  game.write("MOHAA.exe", "x");
  game.folder("Main");

  EXPECT_EQ(find_entry_ignoring_case(game.path(), "mohaa.exe"), game / "MOHAA.exe");
  EXPECT_EQ(find_entry_ignoring_case(game.path(), "MAIN"), game / "Main");
  EXPECT_FALSE(find_entry_ignoring_case(game.path(), "mainta"));
  EXPECT_FALSE(find_entry_ignoring_case(game / "missing", "main"));
  // Names that are not one component never match.
  for (const char* name : {"", ".", "..", "main/x"}) EXPECT_FALSE(find_entry_ignoring_case(game.path(), name));

  EXPECT_EQ(join_ignoring_case(game.path(), "main"), game / "Main");
  EXPECT_EQ(join_ignoring_case(game.path(), "maintt"), game / "maintt");
}

TEST(FolderNames, PrefersTheExactSpellingThenByteOrder) {
  fakes::TempFolder game;
  game.folder("main");
  game.folder("MAIN");
  game.folder("Main");
  EXPECT_EQ(find_entry_ignoring_case(game.path(), "Main"), game / "Main");
  EXPECT_EQ(find_entry_ignoring_case(game.path(), "mAIN"), game / "MAIN");
}

TEST(FolderNames, AsciiCaseOnly) {
  EXPECT_TRUE(ascii_iequals("MOHAA.EXE", "mohaa.exe"));
  EXPECT_FALSE(ascii_iequals("mohaa.exe", "mohaa.exe "));
  // Bytes outside ASCII are compared as they are.
  EXPECT_FALSE(ascii_iequals("\xC3\x84", "\xC3\xA4"));
  EXPECT_EQ(ascii_lower("Launch_OpenMoHAA_Base"), "launch_openmohaa_base");
}

}  // namespace
}  // namespace host
