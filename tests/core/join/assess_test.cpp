/*
 * Compares what a server publishes (rotation, current map, checksum) with an index of local maps
 * and pins the resulting assessment. index_of() and server() build the two sides in memory, so
 * neither disk nor network is involved. The first test compares whole assessments as compact JSON,
 * so a change in any written field shows. The later ones compare the state, which depends on what
 * a catalogue pass says about the missing maps, or on there being no catalogue.
 */
#include "core/join/assess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace core::join {
namespace {

using mapindex::MapIndex;
using records::Server;

MapIndex index_of(std::initializer_list<std::pair<std::string, std::int32_t>> maps) {
  MapIndex index;
  for (const auto& [name, checksum] : maps) {
    mapindex::MapProvider provider;
    provider.header.checksum = checksum;
    provider.path = "/game/main/" + name + ".bsp";
    // The key is dereferenced unchecked, so each name given to index_of() must normalize to
    // something; a blank name would be undefined behaviour.
    mapindex::add_provider(index, *mapindex::normalize_map_key(name), name, provider);
  }
  // Runs once, after the last provider is added and before the index is used for look-ups.
  mapindex::finish_map_index(index);
  return index;
}

// The checksum speaks for the current map alone. In the cases below other rotation entries stay at
// "checksum_checked":false even when the server sends one.
Server server(std::vector<std::string> rotation, std::optional<std::string> current,
              std::optional<std::int32_t> checksum = std::nullopt) {
  Server s;
  s.rotation = std::move(rotation);
  s.current_map = std::move(current);
  s.map_checksum = checksum;
  return s;
}

// value() throws if the assessment cannot be written, which fails the test.
std::string json_of(const CompatibilityAssessment& a) { return records::json::write_compact(a).value(); }

// The preflight lists the rotation in its order, then the current map if its key is not there yet.
// Without a rotation the state stays cant_tell, even when the current map is present and playable.
// Otherwise the needs_maps count is absent maps plus checksum mismatches: dm/gone missing gives 1
// + 0, and dm/mohdm2 with -5 here against 9 on the server gives 0 + 1.
TEST(CompatibilityAssessment, States) {
  // Checksums are signed, so the -5 shows that a negative value is compared and written like any
  // other.
  const auto index = index_of({{"dm/mohdm1", 11}, {"dm/mohdm2", -5}, {"obj/team1", 7}});
  // Entries merge by key, keeping the first spelling: "dm/mohdm1", "DM/MOHDM1" and
  // "maps/dm/mohdm1.bsp" become one row, checked against 11. Entries without a key cannot merge,
  // so " ", "maps/.bsp" and " " make three absent rows. A current map without a key is treated as
  // not published.
  const struct {
    const char* what;
    Server server;
    std::string json;
  } cases[] = {
      {"nothing published", server({}, std::nullopt, 3),
       R"({"state":{"state":"cant_tell"},"preflight":null,"current_map":{"readiness":"unknown"}})"},
      {"only a current map on disk", server({}, "dm/mohdm1"),
       R"({"state":{"state":"cant_tell"},"preflight":{"verdict":{"verdict":"compatible"},"maps":[{"map":"dm/mohdm1","status":{"status":"present","checksum":11,"checksum_checked":false}}]},"current_map":{"readiness":"playable"}})"},
      {"a current map without a key counts as none", server({}, " maps/.bsp "),
       R"({"state":{"state":"cant_tell"},"preflight":null,"current_map":{"readiness":"unknown"}})"},
      {"duplicates merge into the first", server({"dm/mohdm1", "DM/MOHDM1"}, "maps/dm/mohdm1.bsp", 11),
       R"({"state":{"state":"compatible"},"preflight":{"verdict":{"verdict":"compatible"},"maps":[{"map":"dm/mohdm1","status":{"status":"present","checksum":11,"checksum_checked":true}}]},"current_map":{"readiness":"playable"}})"},
      {"current map absent", server({"dm/mohdm1", "obj/team1"}, "dm/gone", 4),
       R"({"state":{"state":"needs_maps","count":1,"shopping_list":null},"preflight":{"verdict":{"verdict":"problems_found","absent":1,"checksum_mismatches":0},"maps":[{"map":"dm/mohdm1","status":{"status":"present","checksum":11,"checksum_checked":false}},{"map":"obj/team1","status":{"status":"present","checksum":7,"checksum_checked":false}},{"map":"dm/gone","status":{"status":"absent"}}]},"current_map":{"readiness":"missing"}})"},
      {"current map differs; negative checksums", server({"dm/mohdm2", "dm/mohdm1"}, "DM/MOHDM2", 9),
       R"({"state":{"state":"needs_maps","count":1,"shopping_list":null},"preflight":{"verdict":{"verdict":"problems_found","absent":0,"checksum_mismatches":1},"maps":[{"map":"dm/mohdm2","status":{"status":"checksum_differs","local":-5,"server":9}},{"map":"dm/mohdm1","status":{"status":"present","checksum":11,"checksum_checked":false}}]},"current_map":{"readiness":"missing"}})"},
      {"negative server checksum matches", server({"dm/mohdm2"}, "dm/mohdm2", -5),
       R"({"state":{"state":"compatible"},"preflight":{"verdict":{"verdict":"compatible"},"maps":[{"map":"dm/mohdm2","status":{"status":"present","checksum":-5,"checksum_checked":true}}]},"current_map":{"readiness":"playable"}})"},
      {"blank entries are absent each time", server({" ", "maps/.bsp", " "}, std::nullopt),
       R"({"state":{"state":"needs_maps","count":3,"shopping_list":null},"preflight":{"verdict":{"verdict":"problems_found","absent":3,"checksum_mismatches":0},"maps":[{"map":" ","status":{"status":"absent"}},{"map":"maps/.bsp","status":{"status":"absent"}},{"map":" ","status":{"status":"absent"}}]},"current_map":{"readiness":"unknown"}})"},
      {"current map not in the preflight", server({"obj/team1"}, std::nullopt, 4),
       R"({"state":{"state":"compatible"},"preflight":{"verdict":{"verdict":"compatible"},"maps":[{"map":"obj/team1","status":{"status":"present","checksum":7,"checksum_checked":false}}]},"current_map":{"readiness":"unknown"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_of(assess_compatibility(c.server, index)), c.json) << c.what;
}

TEST(CompatibilityAssessment, CataloguePass) {
  // Only dm/mohdm1 is on disk, so dm/a and dm/b are the two maps that the pass has to answer for.
  const auto index = index_of({{"dm/mohdm1", 11}});
  const auto s = server({"dm/mohdm1", "dm/a", "dm/b"}, std::nullopt);

  records::CatalogueResolutionPass pass;
  for (const char* name : {"dm/a", "dm/b"}) {
    records::CatalogueResolution r;
    r.wanted = {name, {name}};
    r.outcome = {records::CatalogueOutcome::NoSource{}};
    pass.resolutions.push_back(r);
  }
  using records::MapCompatibility;
  // NoSource needs a full answer: one resolution for each of the two missing maps, each with the
  // outcome NoSource. The variants below break one of these conditions at a time and fall back to
  // NeedsMaps, which carries the pass along.
  EXPECT_EQ(assess_compatibility(s, index, &pass).state, (MapCompatibility{MapCompatibility::NoSource{{2}}}));

  auto with_non_result = pass;
  // One look-up that ended without a result is enough to withhold the verdict, although both maps
  // still have their resolutions.
  with_non_result.non_results.emplace_back();
  EXPECT_EQ(assess_compatibility(s, index, &with_non_result).state,
            (MapCompatibility{MapCompatibility::NeedsMaps{{2}, with_non_result}}));

  auto short_pass = pass;
  // One resolution for two missing maps: a map the pass does not mention must not count as having
  // no source.
  short_pass.resolutions.pop_back();
  EXPECT_EQ(assess_compatibility(s, index, &short_pass).state,
            (MapCompatibility{MapCompatibility::NeedsMaps{{2}, short_pass}}));

  auto with_choice = pass;
  // A map that waits for a choice does have candidates, so the count stays 2 and the state is
  // NeedsMaps.
  with_choice.resolutions[1].outcome = {records::CatalogueOutcome::ChoiceRequired{}};
  EXPECT_EQ(assess_compatibility(s, index, &with_choice).state,
            (MapCompatibility{MapCompatibility::NeedsMaps{{2}, with_choice}}));
}

// A build without a catalogue: the list's rows never promise a download.
TEST(CompatibilityAssessment, WithoutACatalogue) {
  using records::MapCompatibility;
  const auto index = index_of({{"dm/mohdm1", 11}, {"dm/mohdm2", -5}});
  // A differing checksum counts as missing here too: dm/mohdm2 is on disk with -5, the server says
  // 9, and the state is NoSource with 1. With nothing missing or nothing published, the states are
  // the usual Compatible and CantTell.
  const struct {
    const char* what;
    Server server;
    MapCompatibility state;
  } cases[] = {
      {"two absent", server({"dm/mohdm1", "dm/a", "dm/b"}, std::nullopt), {MapCompatibility::NoSource{{2}}}},
      {"the current map differs", server({"dm/mohdm2"}, "dm/mohdm2", 9), {MapCompatibility::NoSource{{1}}}},
      {"nothing missing", server({"dm/mohdm1"}, "dm/mohdm1"), {MapCompatibility::Compatible{}}},
      {"nothing published", server({}, std::nullopt), {MapCompatibility::CantTell{}}},
  };
  for (const auto& c : cases) {
    const auto assessed = assess_without_catalogue(c.server, index);
    EXPECT_EQ(assessed.state, c.state) << c.what;
    // Only the verdict differs from the assessment with no look-up at all.
    EXPECT_EQ(assessed.preflight, assess_compatibility(c.server, index).preflight) << c.what;
  }
  // dm/mohdm1 is present and drops out, which leaves one wanted map.
  const auto wanted = wanted_maps(assess_compatibility(server({"dm/mohdm1", "DM/A"}, std::nullopt), index));
  ASSERT_EQ(wanted.size(), 1u);
  // The server's own spelling survives: the name is "DM/A", not the lower-case key.
  EXPECT_EQ(without_catalogue(wanted).resolutions.at(0).wanted.name, "DM/A");
}

}  // namespace
}  // namespace core::join
