/*
 * Checks that the Reborn package facts come from the build settings handed to ProgramContext. A
 * full set of well-formed pins is made first; the tests then read the facts back through the
 * context, break one pin at a time to see the check refuse, and confirm that each pin's name is
 * accepted as a setting.
 */
#include "app/session/program_context.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app::session {
namespace {

// Settings with every Reborn pin in its proper form.
main::BuildSettings pinned_settings() {
  auto settings = main::BuildSettings::from_build();
  const std::string sets[] = {"aa", "aa_sh", "aa_bt", "aa_sh_bt"};
  // Each set gets its own values, so a mixed-up index shows: set 2, "aa_bt", has size 102 and a
  // digest of 64 times 'c'.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(settings.set("reborn." + sets[i] + ".size", std::to_string(100 + i)));
    EXPECT_TRUE(settings.set("reborn." + sets[i] + ".sha256", std::string(64, static_cast<char>('a' + i))));
  }
  for (const char* program : {"mohaa", "spearhead", "breakthrough"})
    EXPECT_TRUE(settings.set(std::string("reborn.program.") + program, std::string(64, '9')));
  EXPECT_TRUE(settings.set("reborn.commit", std::string(40, 'c')));
  EXPECT_TRUE(settings.set("hosts.reborn", "http://127.0.0.1:8080"));
  return settings;
}

TEST(ProgramContext, RebornPinsComeFromTheRunsSettings) {
  const ProgramContext program(pinned_settings());
  ASSERT_TRUE(program.reborn.check_pinned());
  // Index 2 is the third set, "aa_bt", which also gives the file name at the end of the address.
  const auto package = program.reborn.package(2);
  EXPECT_EQ(package.url, "http://127.0.0.1:8080/mohreborn/mohreborn-docs/" + std::string(40, 'c') +
                             "/docs/assets/moh-binaries/mohreborn_aa_bt.zip");
  EXPECT_EQ(package.size, 102u);
  EXPECT_EQ(package.sha256, std::string(64, 'c'));
  EXPECT_EQ(program.reborn.program_digest("moh_spearhead.exe"), std::string(64, '9'));
}

TEST(ProgramContext, PlaceholderOrMalformedPinsRefuse) {
  const char* broken[][2] = {
      {"reborn.commit", ""},       {"reborn.aa_sh.size", "12x"},        {"reborn.aa_sh.size", "0"},
      {"reborn.aa.sha256", "ABC"}, {"reborn.program.breakthrough", ""},
  };
  // Each round starts from fresh, fully pinned settings, so the one changed value is the sole
  // reason for the refusal.
  for (const auto& [name, value] : broken) {
    auto settings = pinned_settings();
    // Setting a malformed value succeeds; its form is judged later, by check_pinned.
    ASSERT_TRUE(settings.set(name, value));
    const ProgramContext program(settings);
    const auto pinned = program.reborn.check_pinned();
    ASSERT_FALSE(pinned) << name << "=" << value;
    EXPECT_EQ(core::platform::reborn::message(pinned.error()),
              "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn");
  }
}

TEST(ProgramContext, EveryRebornPinIsASetting) {
  const auto settings = main::BuildSettings::from_build();
  for (const char* name :
       {"hosts.reborn", "reborn.commit", "reborn.aa.size", "reborn.aa.sha256", "reborn.aa_sh.size",
        "reborn.aa_sh.sha256", "reborn.aa_bt.size", "reborn.aa_bt.sha256", "reborn.aa_sh_bt.size",
        "reborn.aa_sh_bt.sha256", "reborn.program.mohaa", "reborn.program.spearhead", "reborn.program.breakthrough"}) {
    // "x" is no proper size or digest, but set accepts it, so this tests the names alone.
    auto copy = settings;
    EXPECT_TRUE(copy.set(name, "x")) << name;
  }
}

}  // namespace
}  // namespace app::session
