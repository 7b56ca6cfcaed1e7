/*
 * Checks the parts of the catalogue code that need no server: turning a wire record into a
 * candidate, deriving a second search name, ranking candidates for a wanted map, classifying
 * errors and reading a search page. Small builders make a valid record or candidate, and each test
 * changes just the fields it is about. Ranking results are compared through their ids, and error
 * results through their exact text, since the wording itself is part of what is checked.
 */
#include "core/content/mohdb/mohdb.hpp"

#include <gtest/gtest.h>

namespace core::content::mohdb {
namespace {

using records::CatalogueOutcome;

// A record that candidate_from_wire accepts as long as the name is usable. Tests spoil one field
// at a time, so a refusal can come only from that field.
MapWire wire(std::string name) {
  MapWire w;
  w.nid = 7;
  w.map_name = std::move(name);
  w.map_file = FileWire{"pak.pk3", 100, std::string("http://file/link")};
  return w;
}

TEST(MohdbCandidate, TakesOnlyRecordsWithAUsablePackage) {
  auto full = wire("Obj/Obj_Team2");
  full.map_file_tested = "yes";
  full.downloads = 12;
  auto candidate = candidate_from_wire(full);
  ASSERT_TRUE(candidate.has_value());
  // The key used for matching is lower-cased, while the name keeps its letters as published.
  EXPECT_EQ(candidate->map_key.value, "obj/obj_team2");
  EXPECT_EQ(candidate->map_name, "Obj/Obj_Team2");
  EXPECT_TRUE(candidate->map_file_tested);
  EXPECT_EQ(candidate->downloads, 12u);
  EXPECT_EQ(candidate->download_url, "http://file/link");
  EXPECT_EQ(candidate->file_size.bytes, 100u);

  auto blank_tested = wire("dm/a");
  // The tested mark is free text: "yes" counts as tested, but a text of only blanks does not.
  blank_tested.map_file_tested = " \t ";
  EXPECT_FALSE(candidate_from_wire(blank_tested)->map_file_tested);
  // A record without a download count is taken as having 0 downloads, not refused.
  EXPECT_EQ(candidate_from_wire(wire("dm/a"))->downloads, 0u);
  auto own_link = wire("dm/a");
  // A link set on the record itself is used instead of the one inside its file entry.
  own_link.download_link = "";
  EXPECT_EQ(candidate_from_wire(own_link)->download_url, "");

  auto no_file = wire("dm/a");
  no_file.map_file.reset();
  auto bad_name = wire("dm/a");
  // CON is a reserved device name on Windows even with an extension, so this package name is
  // refused.
  bad_name.map_file->filename = "con.pk3";
  auto no_link = wire("dm/a");
  no_link.map_file->download_link.reset();
  for (const auto& skipped : {no_file, bad_name, no_link, wire("   ")})
    EXPECT_FALSE(candidate_from_wire(skipped).has_value()) << skipped.map_name;
}

// Only the part after the last slash is looked at, and "obj_" in front and "_obj" at the end are
// removed. "obj_x_obj" loses both and leaves "x"; "obj/obj_obj" loses the front and leaves "obj",
// which has no ending to remove. There is no variant when nothing was removed or nothing would
// remain.
TEST(MohdbCandidate, AlternateSearchNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"obj/obj_team2", "team2"},  {"obj/bridge_obj", "bridge"}, {"obj_x_obj", "x"},     {"obj/obj_obj", "obj"},
      {"dm/mohdm1", std::nullopt}, {"obj_", std::nullopt},       {"_obj", std::nullopt},
  };
  for (const auto& [key, variant] : cases) EXPECT_EQ(map_key_variant(key), variant) << key;
}

CatalogueCandidate candidate(std::uint64_t id, std::string key, std::string file, bool tested,
                             std::uint64_t downloads) {
  CatalogueCandidate c;
  c.id = id;
  // The key is copied here before the next line moves it away; the other order would leave
  // map_name without its text.
  c.map_name = key;
  c.map_key.value = std::move(key);
  c.filename = std::move(file);
  c.map_file_tested = tested;
  c.downloads = downloads;
  return c;
}

std::vector<std::uint64_t> ids(const std::vector<CatalogueCandidate>& list) {
  std::vector<std::uint64_t> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

// A candidate whose key equals the wanted one gives Exact, with the other equal ones as
// alternatives. Without such a match the candidates are offered as a choice, and an empty list
// gives NoSource.
TEST(MohdbRanking, TestedThenDownloadsThenFileNameBytes) {
  const WantedMap wanted{"dm/x", {"dm/x"}};
  auto tested_first =
      resolve_wanted_map(wanted, {candidate(1, "dm/x", "a.pk3", false, 5000), candidate(2, "dm/x", "b.pk3", true, 10)});
  const auto& exact = std::get<CatalogueOutcome::Exact>(tested_first.outcome.outcome);
  // The tested package wins with 10 downloads against 5000, so downloads count only between
  // candidates with the same tested mark.
  EXPECT_EQ(exact.name_match.id, 2u);
  EXPECT_EQ(ids(exact.alternatives), (std::vector<std::uint64_t>{1}));

  // No key matches and marks and downloads are equal, so file names decide, byte by byte. The dot
  // (0x2E) sorts before the underscore (0x5F), and B (0x42) before a (0x61). Ids 4 and 5 share a
  // name and stay in the order given.
  auto by_name = resolve_wanted_map(
      wanted, {candidate(1, "dm/y", "map_a.pk3", false, 0), candidate(2, "dm/y", "map_B.pk3", false, 0),
               candidate(3, "dm/y", "map.pk3x", false, 0), candidate(4, "dm/y", "map.pk3", false, 0),
               candidate(5, "dm/y", "map.pk3", false, 0)});
  EXPECT_EQ(by_name.hits, 5u);
  EXPECT_EQ(ids(std::get<CatalogueOutcome::ChoiceRequired>(by_name.outcome.outcome).choices),
            (std::vector<std::uint64_t>{4, 5, 3, 2, 1}));

  // The three tested candidates with 9 downloads would rank higher, but a key match comes before
  // rank. They count as hits yet are not alternatives, and "x" without its folder does not match
  // "dm/x".
  auto one_of_four =
      resolve_wanted_map(wanted, {candidate(1, "dm/y", "a.pk3", true, 9), candidate(2, "dm/x", "b.pk3", false, 0),
                                  candidate(3, "dm/z", "c.pk3", true, 9), candidate(4, "x", "d.pk3", true, 9)});
  EXPECT_EQ(one_of_four.hits, 4u);
  const auto& only = std::get<CatalogueOutcome::Exact>(one_of_four.outcome.outcome);
  EXPECT_EQ(only.name_match.id, 2u);
  EXPECT_TRUE(only.alternatives.empty());

  auto none = resolve_wanted_map(wanted, {});
  EXPECT_EQ(none.hits, 0u);
  EXPECT_TRUE(std::holds_alternative<CatalogueOutcome::NoSource>(none.outcome.outcome));
}

TEST(MohdbErrors, TextsRetriesAndLookupForms) {
  MohdbError status;
  status.kind = MohdbError::Kind::HttpStatus;
  status.status = 404;
  EXPECT_EQ(status.text(), "moh-db returned HTTP 404 Not Found");
  EXPECT_FALSE(is_retryable(status));
  EXPECT_EQ(std::get<CatalogueLookupError::HttpStatus>(lookup_error(status).reason).status, 404);
  for (std::uint16_t code : {408, 425, 429, 500, 503, 599}) {
    status.status = code;
    EXPECT_TRUE(is_retryable(status)) << code;
  }
  // The one exception tested among the 5xx codes: the server does not support the request, so
  // asking again would not help.
  status.status = 501;
  EXPECT_FALSE(is_retryable(status));

  MohdbError size;
  size.kind = MohdbError::Kind::SizeMismatch;
  // Getting 10 of 4096 bytes looks like a broken transfer and is worth repeating. The 5000 bytes
  // tried below are more than was published, which is not retried.
  size.got = 10;
  size.published = 4096;
  EXPECT_EQ(size.text(), "download size 10 bytes differs from published size 4096 bytes");
  EXPECT_TRUE(is_retryable(size));
  size.got = 5000;
  EXPECT_FALSE(is_retryable(size));
  EXPECT_EQ(std::get<CatalogueLookupError::Malformed>(lookup_error(size).reason).message, size.text());

  host::http::HttpFailure timed_out{host::http::HttpError::Timeout, 0, 0, "slow"};
  EXPECT_EQ(error_from_transport(timed_out).kind, MohdbError::Kind::Timeout);
  host::http::HttpFailure refused{host::http::HttpError::Connect, 0, 0, "refused"};
  const auto network = error_from_transport(refused);
  EXPECT_EQ(network.kind, MohdbError::Kind::Network);
  EXPECT_TRUE(is_retryable(network));
  EXPECT_EQ(std::get<CatalogueLookupError::Network>(lookup_error(network).reason).message, refused.text());

  // The length 3 is given because the text begins with a zero byte, at which a plain C string
  // would end.
  EXPECT_EQ(lower_hex(std::string("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(reason_phrase(203), "Non-Authoritative Information");
  EXPECT_EQ(reason_phrase(418), "<unknown status code>");
}

TEST(MohdbSearchPage, ObjectAndArrayFormsWithExactTexts) {
  // Records may come as objects or as arrays with fixed places, where the fourth is the download
  // count and the fifth the file. The unknown mapsTheme key is skipped with its nested value, and
  // the blank after the last brace is allowed.
  auto page = read_search_page(
      R"({"content": [{"nid": 4, "mapName": "dm/a", "mapsTheme": [1, {"x": 2}]},
                       [5, "obj/b", null, 9, ["b.pk3", 12, null], "https://x/b.pk3"]], "totalElements": 2} )");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->content.size(), 2U);
  EXPECT_FALSE(page->content[0].map_file);
  EXPECT_EQ(page->content[1].downloads, std::optional<std::uint64_t>(9));
  EXPECT_EQ(page->content[1].map_file->filesize, 12U);

  struct Case {
    std::string_view body;
    std::string_view text;
  };
  // Columns count from 1 and mostly name the last character read. In the first case the string "4"
  // fills columns 22 to 24, so 24 is reported; a missing field is reported at the closing brace. A
  // map in place of the list is noticed one step earlier, at column 12, before its brace at 13 is
  // consumed.
  const Case cases[] = {
      {R"({"content": [{"nid": "4", "mapName": "a"}], "totalElements": 1})",
       "invalid type: string \"4\", expected u64 at line 1 column 24"},
      {R"({"content": [], "totalElements": -1})", "invalid value: integer `-1`, expected usize at line 1 column 35"},
      {R"({"content": [], "totalElements": 1.5})",
       "invalid type: floating point `1.5`, expected usize at line 1 column 36"},
      {R"({"content": [{"nid": 4, "mapName": "a", "mapFile": {}}], "totalElements": 1})",
       "missing field `filename` at line 1 column 53"},
      {R"({"content": [{"nid": 4, "nid": 4, "mapName": "a"}], "totalElements": 1})",
       "duplicate field `nid` at line 1 column 29"},
      {R"({"content": [{}], "totalElements": 1})", "missing field `nid` at line 1 column 15"},
      {R"({"content": [[4, "a", null, null, null]], "totalElements": 1})",
       "invalid length 5, expected struct MapWire with 6 elements at line 1 column 39"},
      {R"([[]])", "invalid length 1, expected struct PageWire with 2 elements at line 1 column 4"},
      {R"({"content": {}, "totalElements": 0})", "invalid type: map, expected a sequence at line 1 column 12"},
      {R"("page")", "invalid type: string \"page\", expected struct PageWire at line 1 column 6"},
      {R"({"content": [], "totalElements": 0} {})", "trailing characters at line 1 column 37"},
  };
  for (const auto& c : cases) {
    const auto got = read_search_page(c.body);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error(), c.text) << c.body;
  }
}

}  // namespace
}  // namespace core::content::mohdb
