/*
 * Checks the table of Reborn packages built from a set of pins: which archive belongs to which
 * games, what URL, size and digest it carries, and when the pins count as complete. Most tests
 * start from complete_pins and spoil or replace one field, then ask check_pinned or a lookup for
 * the outcome. The last test does the same with the values this build was configured with.
 */
#include "core/platform/reborn/reborn_packages.hpp"

#include <gtest/gtest.h>

#include "config/build_settings.hpp"

namespace core::platform::reborn {
namespace {

using host::TargetGame;

// Each value is distinct so that a mix-up shows: archive i has size 1000 + i and a digest of 64
// times the digit i, and the program digests use a, b and d because c fills the commit.
RebornPins complete_pins() {
  RebornPins pins;
  pins.raw_host = "raw.example.test";
  pins.source_commit = std::string(40, 'c');
  for (std::size_t i = 0; i < pins.archives.size(); ++i)
    pins.archives[i] = {1000 + i, std::string(64, static_cast<char>('0' + i))};
  pins.program_digests = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'd')};
  return pins;
}

TEST(RebornPackages, IndexFromProducts) {
  // Spearhead contributes 1 and Breakthrough 2, while Allied Assault adds nothing, so all three
  // give 3 and an empty list gives 0. Naming Spearhead twice still gives 1, so the values are
  // combined as bits and not summed.
  const struct {
    std::vector<TargetGame> products;
    std::uint8_t index;
    const char* file;
  } cases[] = {
      {{TargetGame::AlliedAssault}, 0, "mohreborn_aa.zip"},
      {{TargetGame::AlliedAssault, TargetGame::Spearhead, TargetGame::Breakthrough}, 3, "mohreborn_aa_sh_bt.zip"},
      {{TargetGame::Breakthrough}, 2, "mohreborn_aa_bt.zip"},
      {{TargetGame::Spearhead, TargetGame::Spearhead}, 1, "mohreborn_aa_sh.zip"},
      {{}, 0, "mohreborn_aa.zip"},
  };
  const RebornPackages packages(complete_pins());
  for (const auto& c : cases) {
    const auto index = reborn_package_index(c.products);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(packages.package(index).filename, c.file);
  }
}

TEST(RebornPackages, PackagesCarryTheirPins) {
  const RebornPackages packages(complete_pins());
  for (std::uint8_t i = 0; i < 4; ++i) {
    const auto package = packages.package(i);
    EXPECT_EQ(package.url, "https://raw.example.test/mohreborn/mohreborn-docs/" + std::string(40, 'c') +
                               "/docs/assets/moh-binaries/" + package.filename);
    EXPECT_EQ(package.version, "Reborn 1.12");
    // For i = 2 this is 1002, which ties each package to its own pin and not to a neighbour's.
    EXPECT_EQ(package.size, 1000u + i);
    EXPECT_EQ(package.sha256, std::string(64, static_cast<char>('0' + i)));
    EXPECT_EQ(package.product_set, i);
    EXPECT_EQ(reborn_expected_programs(i).front(), "MOHAA.exe");
  }
  EXPECT_EQ(reborn_expected_programs(3).size(), 3u);
  // Set 2 holds the base game and Breakthrough without Spearhead.
  EXPECT_EQ(reborn_expected_programs(2).back(), "moh_breakthrough.exe");
}

// The raw-file host is a `hosts.*` setting: a host name means https, a base
// address may name http and a port (a loopback host in tests).
TEST(RebornPackages, RawHostTakesTheHostsForm) {
  const struct {
    const char* setting;
    const char* base;  // empty: refused as a placeholder
  } cases[] = {
      {"raw.example.test", "https://raw.example.test"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTPS://Raw.Example.Test:8443/", "https://raw.example.test:8443"},
      {"127.0.0.1:8080", ""},
      {"ftp://raw.example.test", ""},
      {"https://raw.example.test/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto pins = complete_pins();
    pins.raw_host = c.setting;
    const RebornPackages packages(pins);
    EXPECT_EQ(static_cast<bool>(packages.check_pinned()), *c.base != '\0') << c.setting;
    // The URL is only examined for accepted hosts, as a refused one has no base to compare with.
    if (*c.base != '\0') {
      EXPECT_EQ(packages.package(1).url, std::string(c.base) + "/mohreborn/mohreborn-docs/" + std::string(40, 'c') +
                                             "/docs/assets/moh-binaries/mohreborn_aa_sh.zip");
    }
  }
}

TEST(RebornPackages, ProgramDigestsByNameInAnyCase) {
  const RebornPackages packages(complete_pins());
  EXPECT_EQ(packages.program_digest("MOHAA.EXE"), std::string(64, 'a'));
  EXPECT_EQ(packages.program_digest("mohaa.exe"), std::string(64, 'a'));
  EXPECT_EQ(packages.program_digest("Moh_Breakthrough.exe"), std::string(64, 'd'));
  // The whole name has to match apart from case; a folder, a suffix or a leading space is enough
  // to find nothing.
  for (const char* other : {"openmohaa.exe", "MOHAA.exe.bak", "game/MOHAA.exe", "", " mohaa.exe"})
    EXPECT_FALSE(packages.program_digest(other)) << other;
}

TEST(RebornPackages, PlaceholdersAreNamedNotUsed) {
  EXPECT_TRUE(RebornPackages(complete_pins()).check_pinned());

  auto no_commit = complete_pins();
  no_commit.source_commit.clear();
  auto no_size = complete_pins();
  // One missing size among the four archives makes the whole set count as unpinned.
  no_size.archives[2].size = 0;
  auto upper_digest = complete_pins();
  // Digests must be pinned in lower case, so 64 valid hex digits in upper case are still refused.
  upper_digest.archives[0].sha256 = std::string(64, 'A');
  auto bad_host = complete_pins();
  bad_host.raw_host = "evil.test/path?";
  auto no_program = complete_pins();
  // Index 1 belongs to moh_spearhead.exe, which the lookup at the end of this test asks for.
  no_program.program_digests[1].clear();
  for (const auto& pins : {RebornPins{}, no_commit, no_size, upper_digest, bad_host, no_program}) {
    const auto checked = RebornPackages(pins).check_pinned();
    ASSERT_FALSE(checked);
    // The text is the same whichever pin is at fault.
    EXPECT_EQ(message(checked.error()),
              "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn");
  }
  // An unpinned program digest never matches a file.
  EXPECT_FALSE(RebornPackages(no_program).program_digest("moh_spearhead.exe"));
}

// The pins this build was configured with: either all placeholders, which
// the build admits to, or a complete, well-formed set.
TEST(RebornPackages, BuildSettingsAreAllOrNothing) {
  const RebornPackages packages(make_reborn_pins(
      config::build::reborn_raw_host, config::build::reborn_source_commit, config::build::reborn_archive_sizes,
      config::build::reborn_archive_sha256, config::build::reborn_program_sha256));
  // The commit decides which outcome is expected: with a commit present, a single missing or
  // malformed pin fails the test.
  if (config::build::reborn_source_commit.empty()) {
    EXPECT_FALSE(packages.check_pinned());
  } else {
    EXPECT_TRUE(packages.check_pinned());
  }
  // File names do not depend on the pins, so this holds in both cases.
  EXPECT_EQ(packages.package(0).filename, "mohreborn_aa.zip");
}

}  // namespace
}  // namespace core::platform::reborn
