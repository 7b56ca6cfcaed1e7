/*
 * Exercises the single-slot store that carries a join preview from the step that builds it to the
 * join that uses it. cache_preview fills the slot, and take_cached_preview empties it when session
 * and address agree with what was stored, returning nothing otherwise. The folder path is compared
 * after its separators are tidied, while engine, game and address text must match as they stand.
 */
#include "app/join/cache.hpp"

#include <gtest/gtest.h>

namespace app::join {
namespace {

using records::EngineChoice;
using records::TargetGame;

JoinPreview preview_of(const std::string& address) {
  JoinPreview preview;
  preview.address = address;
  return preview;
}

const records::Session session{"/games/mohaa", EngineChoice::Openmohaa, TargetGame::AlliedAssault};

TEST(JoinCache, ANewerPreviewReplacesTheOldAndATakeEmptiesTheSlot) {
  JoinCache cache;
  EXPECT_FALSE(take_cached_preview(cache, session, "10.0.0.1:12203"));
  cache_preview(cache, session, preview_of("10.0.0.1:12203"));
  cache_preview(cache, session, preview_of("10.0.0.2:12203"));
  // A miss on the displaced address must not disturb the slot, since the next line still expects
  // the second preview.
  EXPECT_FALSE(take_cached_preview(cache, session, "10.0.0.1:12203"));
  auto taken = take_cached_preview(cache, session, "10.0.0.2:12203");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->address, "10.0.0.2:12203");
  EXPECT_FALSE(take_cached_preview(cache, session, "10.0.0.2:12203"));
}

TEST(JoinCache, KeyCases) {
  struct Case {
    const char* name;
    records::Session asked;
    std::string address;
    bool hit;
  };
  // Paths are normalised first, so \games\.\mohaa and /games//mohaa both equal /games/mohaa, but
  // letter case still counts. Addresses get no such treatment: port 012203 misses although it is
  // the same number.
  const std::vector<Case> cases{
      {"same", session, "10.0.0.1:12203", true},
      {"port with a leading zero", session, "10.0.0.1:012203", false},
      {"trailing separator", {"/games/mohaa/", session.engine, session.game}, "10.0.0.1:12203", true},
      {"doubled separator", {"/games//mohaa", session.engine, session.game}, "10.0.0.1:12203", true},
      {"back slashes and a dot", {"\\games\\.\\mohaa", session.engine, session.game}, "10.0.0.1:12203", true},
      {"other letter case", {"/games/MOHAA", session.engine, session.game}, "10.0.0.1:12203", false},
      {"relative folder", {"games/mohaa", session.engine, session.game}, "10.0.0.1:12203", false},
      {"other engine", {session.path, EngineChoice::Original, session.game}, "10.0.0.1:12203", false},
      {"other game", {session.path, session.engine, TargetGame::Spearhead}, "10.0.0.1:12203", false},
  };
  for (const auto& c : cases) {
    JoinCache cache;
    cache_preview(cache, session, preview_of("10.0.0.1:12203"));
    EXPECT_EQ(take_cached_preview(cache, c.asked, c.address).has_value(), c.hit) << c.name;
    // A miss leaves the preview in place for the matching join.
    EXPECT_EQ(take_cached_preview(cache, session, "10.0.0.1:12203").has_value(), !c.hit) << c.name;
  }
}

}  // namespace
}  // namespace app::join
