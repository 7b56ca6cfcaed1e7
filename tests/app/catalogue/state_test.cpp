#include "app/catalogue/state.hpp"

#include <gtest/gtest.h>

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

TEST(CatalogueState, TheScreenshotCacheEmptiesWhenAnInsertionFindsItFull) {
  CatalogueState state;
  for (std::uint64_t i = 0; i < screenshot_limit - 1; ++i) cache_image(state, {i, 0}, "x");
  cache_image(state, {0, 0}, "again");  // a replacement below the limit keeps the rest
  EXPECT_EQ(state.images.size(), screenshot_limit - 1);
  cache_image(state, {999, 0}, "240th");
  EXPECT_EQ(state.images.size(), screenshot_limit);
  cache_image(state, {1000, 1}, "new");
  EXPECT_EQ(state.images.size(), 1u);
  EXPECT_EQ(cached_image(state, {1000, 1}).value_or(""), "new");
  EXPECT_FALSE(cached_image(state, {999, 0}));
}

}  // namespace
}  // namespace app::catalogue
