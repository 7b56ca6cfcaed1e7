/*
 * Checks the limits of the state that catalogue calls share. cache_entries replaces entries by id
 * and remembers which page brought them, dropping entries of old pages unless a running install, a
 * played map or a newer page still needs them. cache_image has a simpler rule: a full cache is
 * emptied before the next insertion.
 */
#include "app/catalogue/state.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace app::catalogue {
namespace {

namespace cat = core::content::catalogue;

cat::CatalogueEntry entry(std::uint64_t id, std::string title) {
  cat::CatalogueEntry e;
  e.id = id;
  e.title = std::move(title);
  return e;
}

TEST(CatalogueState, EntriesAreReplacedByIdAndCopiedOut) {
  CatalogueState state;
  cache_entries(state, {entry(1, "old"), entry(2, "two")});
  cache_entries(state, {entry(1, "new")});
  EXPECT_EQ(state.entries.size(), 2u);
  ASSERT_TRUE(cached_entry(state, 1));
  EXPECT_EQ(cached_entry(state, 1)->title, "new");
  EXPECT_FALSE(cached_entry(state, 3));
}

TEST(CatalogueState, OnlyTheLastPagesAreKeptBesideRunningInstallsAndPlayedMaps) {
  CatalogueState state;
  // Page n holds the ids n * 100 to n * 100 + 2, so page 1 is 100, 101 and 102 and no two pages
  // overlap.
  constexpr std::uint64_t per_page = 3;
  constexpr std::uint64_t browsed = 40;
  const auto page = [](std::uint64_t n) {
    std::vector<cat::CatalogueEntry> out;
    for (std::uint64_t k = 0; k < per_page; ++k) out.push_back(entry(n * 100 + k, "p" + std::to_string(n)));
    return out;
  };
  cache_entries(state, page(0));
  state.installs.emplace(1, std::make_shared<CancelSignal>());  // installing entry 1 of the first page
  state.played.emplace("dm/played", 102);                       // entry 2 of page 1, found for a played map
  cache_entries(state, page(1));
  for (std::uint64_t n = 2; n < browsed; ++n) {
    cache_entries(state, page(n));
    // The two extra entries are 1 and 102, which outlive their pages. While those pages are still
    // kept the total is lower, hence a bound and not an equality.
    EXPECT_LE(state.entries.size(), page_limit * per_page + 2);
  }
  EXPECT_EQ(state.pages.size(), page_limit);
  EXPECT_EQ(state.entries.size(), page_limit * per_page + 2);
  EXPECT_TRUE(cached_entry(state, 1));
  EXPECT_TRUE(cached_entry(state, 102));
  EXPECT_FALSE(cached_entry(state, 0));
  EXPECT_FALSE(cached_entry(state, 101));
  // The newest page that was dropped, right beside the oldest one kept, which the next line checks
  // in full.
  EXPECT_FALSE(cached_entry(state, (browsed - page_limit - 1) * 100));
  for (std::uint64_t k = 0; k < per_page; ++k) EXPECT_TRUE(cached_entry(state, (browsed - page_limit) * 100 + k));

  // An entry still shown on a kept page stays when its older page goes.
  cache_entries(state, {entry((browsed - page_limit) * 100, "again")});
  EXPECT_TRUE(cached_entry(state, (browsed - page_limit) * 100));
  // The single-entry call counted as a page and pushed out the oldest one. Only the id it repeated
  // survived.
  EXPECT_FALSE(cached_entry(state, (browsed - page_limit) * 100 + 1));

  // Once the install ended, its entry goes with the next page that trims.
  state.installs.clear();
  // Ending the install removes nothing by itself; trimming happens when a page is cached.
  cache_entries(state, page(browsed));
  EXPECT_FALSE(cached_entry(state, 1));
}

TEST(CatalogueState, TheScreenshotCacheEmptiesWhenAnInsertionFindsItFull) {
  CatalogueState state;
  for (std::uint64_t i = 0; i < screenshot_limit - 1; ++i) cache_image(state, {i, 0}, "x");
  cache_image(state, {0, 0}, "again");  // a replacement below the limit keeps the rest
  EXPECT_EQ(state.images.size(), screenshot_limit - 1);
  cache_image(state, {999, 0}, "240th");
  EXPECT_EQ(state.images.size(), screenshot_limit);
  // The cache was exactly full, which is allowed. This insertion finds it so and clears everything
  // first, leaving one image.
  cache_image(state, {1000, 1}, "new");
  EXPECT_EQ(state.images.size(), 1u);
  EXPECT_EQ(cached_image(state, {1000, 1}).value_or(""), "new");
  EXPECT_FALSE(cached_image(state, {999, 0}));
}

}  // namespace
}  // namespace app::catalogue
