/*
 * Pins the exact JSON that server, browse, compatibility and catalogue records are written as,
 * since key order, nulls and tag words all count. Small builders make the records, compact() turns
 * them into text, and the tests compare that text with literals or look for fragments in it. Some
 * of the texts are also parsed again and compared with the records they came from, so writer and
 * reader must agree. The last test covers a separate log format, which follows its own rules for
 * names, quotes and absent values.
 */
#include "records/server.hpp"

#include <gtest/gtest.h>

#include "records/json/json.hpp"

namespace records {
namespace {

// A failed write is recorded here and gives an empty string, so the test goes on without
// dereferencing a missing result, and the caller's own comparison then fails too.
template <class T>
std::string compact(const T& value) {
  auto text = json::write_compact(value);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

// Sets only some fields; the others keep their defaults and appear as null in sample_server_json,
// so the two must be changed together. The quote in the hostname exercises escaping, and the
// negative checksum and kills exercise signed numbers.
Server sample_server() {
  Server s;
  s.endpoint = {{{192, 168, 0, 10}}, 12300};
  s.game_port = 12203;
  s.hostname = "Al\"pha";
  s.game_name = "mohaa";
  s.rotation = {"dm/mohdm1", "obj/obj_team2"};
  s.map_checksum = -5;
  s.occupancy.clients_reported = 3;
  s.players = {ServerPlayer{"Bob", 45, -1, std::nullopt}};
  s.status_round_trip = 42;
  return s;
}

// The adjacent literals join into one line without spaces, which is what compact() must give byte
// for byte. In a raw string the backslash before the quote is a real character: it is the JSON
// escape for the quote in the hostname.
constexpr const char* sample_server_json =
    R"({"endpoint":{"address":"192.168.0.10","query_port":12300},"game_port":12203,"hostname":"Al\"pha",)"
    R"("game_name":"mohaa","game_version":null,"version":null,"protocol":null,"current_map":null,"game_type":null,)"
    R"("rotation":["dm/mohdm1","obj/obj_team2"],"allow_download":null,"map_checksum":-5,"pr_downloads":null,)"
    R"("minimum_ping":null,"maximum_ping":null,"join_window":null,"reserved_slots":null,)"
    R"("occupancy":{"clients_reported":3,"bots_reported":null},"client_capacity":null,)"
    R"("players":[{"name":"Bob","ping":45,"kills":-1,"deaths":null}],"pure":null,"status_round_trip":42})";

// The assessment with the least in it: no preflight, which is written as null, while the state and
// the current map are still written as tagged objects.
CompatibilityAssessment cant_tell() {
  return {MapCompatibility{MapCompatibility::CantTell{}}, std::nullopt,
          CurrentMapReadiness{CurrentMapReadiness::Unknown{}}};
}

TEST(ServerRecords, ServerKeysInOrderWithNulls) {
  EXPECT_EQ(compact(sample_server()), sample_server_json);
  // A default server still writes its empty hostname as "" and its empty lists as [], not as null.
  // Only these fragments are searched for, so the other keys are not pinned here.
  Server empty;
  const std::string text = compact(empty);
  EXPECT_NE(text.find(R"("hostname":"")"), std::string::npos);
  EXPECT_NE(text.find(R"("rotation":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("players":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("address":"0.0.0.0")"), std::string::npos);
}

TEST(ServerRecords, RowAndCheckResults) {
  // The row's address joins the server's IP with the port given here, 12203, while the endpoint
  // inside "server" keeps its query port 12300. The two must not be mixed up in the text.
  BrowserServer row{address_with_port(sample_server().endpoint.address, 12203), sample_server(), cant_tell()};
  EXPECT_EQ(compact(row), std::string(R"({"address":"192.168.0.10:12203","server":)") + sample_server_json +
                              R"(,"compatibility":{"state":{"state":"cant_tell"},"preflight":null,)"
                              R"("current_map":{"readiness":"unknown"}}})");

  CheckResult silent;
  // A non-result without detail keeps its "detail" key as null. The same holds for the parts of a
  // CheckResult that are not set: all three keys are written in either case below.
  silent.non_result = NonResultGroup{NonResultStage::GameSpyStatus, NonResultReasonKind::Timeout, std::nullopt, 1};
  EXPECT_EQ(compact(silent),
            R"({"row":null,"non_result":{"stage":"game_spy_status","reason":"timeout","detail":null,"count":1},)"
            R"("other_game":null})");
  CheckResult other;
  other.other_game = TargetGame::Spearhead;
  EXPECT_EQ(compact(other), R"({"row":null,"non_result":null,"other_game":"spearhead"})");
}

TEST(ServerRecords, PayloadSummaryAndProgress) {
  BrowserPayload payload;
  payload.cancelled = true;
  payload.summary.registered = 3;
  // The counts are keyed by text and come out in character order, not by number: "17" goes before
  // "8" because '1' sorts before '8', then come upper-case and lower-case letters.
  payload.summary.protocols.counts = {{"8", 2}, {"17", 1}, {"Z", 1}, {"a", 1}};
  // The detail is the port as text, "12203". The summary is written as it is stored: its
  // "non_results" stays 0 in the expected text although this list has an entry with count 2.
  payload.non_results = {{NonResultStage::EndpointDeduplication, NonResultReasonKind::DuplicateEndpoint,
                          NonResultReason::duplicate_endpoint(12203).detail_text(), 2}};
  payload.skipped_packages = {{"/games/mohaa/main/bad.pk3", "not a ZIP archive"}};
  EXPECT_EQ(compact(payload),
            R"({"servers":[],"summary":{"registered":3,"inspected":0,"gamespy_reachable":0,)"
            R"("getstatus_reachable":0,"clients_reported":0,"bots_reported":0,"rotations_published":0,)"
            R"("map_checksums_published":0,"trovanex_published":0,"pure_published":0,"non_results":0,)"
            R"("protocols":{"17":1,"8":2,"Z":1,"a":1}},)"
            R"("non_results":[{"stage":"endpoint_deduplication","reason":"duplicate_endpoint","detail":"12203",)"
            R"("count":2}],"cancelled":true,"master_unavailable":null,"master_unavailable_kind":null,)"
            R"("skipped_packages":[{"path":"/games/mohaa/main/bad.pk3","reason":"not a ZIP archive"}]})");

  // A list from the remembered endpoints says why the master was not asked.
  payload.master_unavailable = "network request failed";
  // The enumerator is written in lower case with underscores, "no_network", next to the message.
  // Reading the payload back must give the same enumerator, so both directions need the same word.
  payload.master_unavailable_kind = BrowseFailureKind::NoNetwork;
  EXPECT_NE(compact(payload).find(R"("master_unavailable":"network request failed",)"
                                  R"("master_unavailable_kind":"no_network",)"),
            std::string::npos);
  auto read = records::json::read_text<BrowserPayload>(compact(payload));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->master_unavailable_kind, BrowseFailureKind::NoNetwork);

  // Without any counts the protocols are an empty object, so a reader finds an object in both
  // cases.
  BrowseSummary none;
  EXPECT_NE(compact(none).find(R"("protocols":{})"), std::string::npos);

  // The values are given by position and all differ, so two swapped fields would show up in the
  // text.
  BrowseProgress progress{5, 4, 3, 2, 1, std::nullopt};
  EXPECT_EQ(compact(progress), R"({"registered":5,"inspected":4,"probed":3,"answered":2,"non_results":1,"row":null})");
}

TEST(ServerRecords, WatchReadingOrNull) {
  // An empty optional is the bare word null, and a filled one is the object itself with no wrapper
  // around it. Inside the reading, the absent bot count is null as well.
  EXPECT_EQ(compact(std::optional<WatchReading>()), "null");
  EXPECT_EQ(compact(std::optional<WatchReading>(WatchReading{3, std::nullopt, "dm/mohdm6", "FFA", 40})),
            R"({"clients":3,"bots":null,"map":"dm/mohdm6","mode":"FFA","round_trip":40})");
}

// Reasons that carry no data give no detail at all, rather than an empty string. A message is
// passed on unchanged, and a duplicate endpoint gives its port in decimal digits.
TEST(ServerRecords, NonResultDetails) {
  EXPECT_EQ(NonResultReason::timeout().detail_text(), std::nullopt);
  EXPECT_EQ(NonResultReason::missing_host_port().detail_text(), std::nullopt);
  EXPECT_EQ(NonResultReason::network("Connection refused").detail_text(), "Connection refused");
  EXPECT_EQ(NonResultReason::malformed("invalid hostport 0").detail_text(), "invalid hostport 0");
  EXPECT_EQ(NonResultReason::duplicate_endpoint(12203).detail_text(), "12203");
}

TEST(ServerRecords, Ipv4TextRoundTrip) {
  EXPECT_EQ(parse_ipv4_address("192.168.0.10"), (Ipv4Address{{192, 168, 0, 10}}));
  // Each text breaks one rule: four parts, no leading zero, at most 255, nothing after the last
  // digit, no empty part, no sign, not empty. The parser must refuse the whole text rather than
  // take the part that fits.
  for (const char* bad : {"192.168.0", "192.168.0.010", "256.0.0.1", "1.2.3.4 ", "1..2.3", "+1.2.3.4", ""}) {
    EXPECT_EQ(parse_ipv4_address(bad), std::nullopt) << bad;
  }
  // Reading the literal rather than fresh output ties the reader to the same fixed text as the
  // writer. The nulls must come back as absent values for the comparison to hold.
  auto read = json::read_text<Server>(sample_server_json);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_server());
}

// The key is passed in and not derived from the name, so a test can give "dm/A" with "dm/a" and
// see that each lands under its own JSON key.
WantedMap wanted(const char* name, const char* key) { return {name, MapKey{key}}; }

// Only the id and the key vary; the rest is fixed, so the expected texts c11 and c12 differ in
// just "id" and "map_key".
CatalogueCandidate candidate(std::uint64_t id, const char* key) {
  return {id, "Map", MapKey{key}, "map.pk3", FileSize{1024}, true, 7, "https://example.test/map.pk3"};
}

TEST(CompatibilityRecords, StatesPreflightAndReadiness) {
  // The verdict's counts are set by hand to agree with the list: one map is absent and one has a
  // differing checksum. "dm/a" is present with checksum -3 but unchecked, so it counts as neither.
  CompatibilityAssessment needs{MapCompatibility{MapCompatibility::NeedsMaps{MapsNeeded{2}, std::nullopt}},
                                Preflight{PreflightVerdict{PreflightVerdict::ProblemsFound{1, 1}},
                                          {PreflightMap{"dm/a", MapStatus{MapStatus::Present{-3, false}}},
                                           PreflightMap{"dm/b", MapStatus{MapStatus::Absent{}}},
                                           PreflightMap{"dm/c", MapStatus{MapStatus::ChecksumDiffers{1, -2}}}}},
                                CurrentMapReadiness{CurrentMapReadiness::Missing{}}};
  EXPECT_EQ(compact(needs),
            R"({"state":{"state":"needs_maps","count":2,"shopping_list":null},)"
            R"("preflight":{"verdict":{"verdict":"problems_found","absent":1,"checksum_mismatches":1},)"
            R"("maps":[{"map":"dm/a","status":{"status":"present","checksum":-3,"checksum_checked":false}},)"
            R"({"map":"dm/b","status":{"status":"absent"}},)"
            R"({"map":"dm/c","status":{"status":"checksum_differs","local":1,"server":-2}}]},)"
            R"("current_map":{"readiness":"missing"}})");

  // Each of these types has its own tag key: "state", "verdict" or "readiness". A case without
  // data is the tag alone, and one with data puts its fields beside the tag.
  EXPECT_EQ(compact(MapCompatibility{MapCompatibility::NoSource{MapsNeeded{2}}}), R"({"state":"no_source","count":2})");
  EXPECT_EQ(compact(MapCompatibility{MapCompatibility::Compatible{}}), R"({"state":"compatible"})");
  EXPECT_EQ(compact(PreflightVerdict{PreflightVerdict::Compatible{}}), R"({"verdict":"compatible"})");
  EXPECT_EQ(compact(CurrentMapReadiness{CurrentMapReadiness::Playable{}}), R"({"readiness":"playable"})");
}

TEST(CatalogueRecords, PassWithEveryOutcome) {
  CatalogueResolutionPass pass;
  // One resolution for each outcome shown, with different extra keys: an exact match adds
  // "name_match" and "alternatives", a choice adds "choices", and no source adds nothing. The hits
  // are stored on their own: here they are 2 while the alternatives are empty.
  pass.resolutions.push_back(
      {wanted("dm/A", "dm/a"), 2, CatalogueOutcome{CatalogueOutcome::Exact{candidate(11, "dm/a"), {}}}});
  pass.resolutions.push_back(
      {wanted("x", "x"), 1, CatalogueOutcome{CatalogueOutcome::ChoiceRequired{{candidate(12, "y")}}}});
  pass.resolutions.push_back({wanted("z", "z"), 0, CatalogueOutcome{CatalogueOutcome::NoSource{}}});
  // Unlike an outcome, a lookup error gets an object of its own under "reason", with a "reason"
  // tag inside: HttpStatus{503} becomes {"reason":"http_status","status":503}.
  pass.non_results.push_back({wanted("q", "q"), CatalogueLookupError{CatalogueLookupError::HttpStatus{503}}});
  pass.non_results.push_back({wanted("t", "t"), CatalogueLookupError{CatalogueLookupError::Timeout{}}});
  pass.non_results.push_back(
      {wanted("n", "n"), CatalogueLookupError{CatalogueLookupError::Network{"could not connect"}}});

  const std::string c11 = R"({"id":11,"map_name":"Map","map_key":"dm/a","filename":"map.pk3","file_size":1024,)"
                          R"("map_file_tested":true,"downloads":7,"download_url":"https://example.test/map.pk3"})";
  const std::string c12 = R"({"id":12,"map_name":"Map","map_key":"y","filename":"map.pk3","file_size":1024,)"
                          R"("map_file_tested":true,"downloads":7,"download_url":"https://example.test/map.pk3"})";
  const std::string expected =
      R"({"resolutions":[{"wanted":{"name":"dm/A","key":"dm/a"},"hits":2,"outcome":"exact","name_match":)" + c11 +
      R"(,"alternatives":[]},{"wanted":{"name":"x","key":"x"},"hits":1,"outcome":"choice_required","choices":[)" + c12 +
      R"(]},{"wanted":{"name":"z","key":"z"},"hits":0,"outcome":"no_source"}],)"
      R"("non_results":[{"wanted":{"name":"q","key":"q"},"reason":{"reason":"http_status","status":503}},)"
      R"({"wanted":{"name":"t","key":"t"},"reason":{"reason":"timeout"}},)"
      R"({"wanted":{"name":"n","key":"n"},"reason":{"reason":"network","message":"could not connect"}}]})";
  // The resolutions and non-results must keep the order in which they were added.
  EXPECT_EQ(compact(pass), expected);

  // Read back whole: the outcome's keys share the resolution's object.
  auto read = json::read_text<CatalogueResolutionPass>(expected);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, pass);

  // The pass sits in "shopping_list"; none is null.
  EXPECT_EQ(compact(MapCompatibility{MapCompatibility::NeedsMaps{MapsNeeded{1}, CatalogueResolutionPass{}}}),
            R"({"state":"needs_maps","count":1,"shopping_list":{"resolutions":[],"non_results":[]}})");
}

}  // namespace
}  // namespace records

namespace records {
namespace {

// Log texts use the type and field names as they are in code, not the JSON words. A wrapped single
// value stands in parentheses, as in MapsNeeded(2), named fields stand in braces, and an optional
// is None or Some(...).
TEST(CompatibilityRecords, LogTexts) {
  EXPECT_EQ(debug_text(MapCompatibility{MapCompatibility::Compatible{}}), "Compatible");
  EXPECT_EQ(debug_text(MapCompatibility{MapCompatibility::NoSource{MapsNeeded{2}}}),
            "NoSource { count: MapsNeeded(2) }");
  CatalogueResolutionPass pass;
  // The quotes in the name must come out escaped, so that a name can't end its quoted text early
  // in the log.
  pass.resolutions.push_back(
      {WantedMap{"dm/\"A\"", MapKey{"dm/a"}}, 0, CatalogueOutcome{CatalogueOutcome::NoSource{}}});
  pass.non_results.push_back(
      {WantedMap{"q", MapKey{"q"}}, CatalogueLookupError{CatalogueLookupError::HttpStatus{503}}});
  EXPECT_EQ(debug_text(MapCompatibility{MapCompatibility::NeedsMaps{MapsNeeded{2}, pass}}),
            "NeedsMaps { count: MapsNeeded(2), shopping_list: Some(CatalogueResolutionPass { resolutions: "
            "[CatalogueResolution { wanted: WantedMap { name: \"dm/\\\"A\\\"\", key: MapKey(\"dm/a\") }, hits: 0, "
            "outcome: NoSource }], non_results: [CatalogueNonResult { wanted: WantedMap { name: \"q\", key: "
            "MapKey(\"q\") }, reason: HttpStatus { status: 503 } }] }) }");
  EXPECT_EQ(debug_text(MapCompatibility{MapCompatibility::NeedsMaps{MapsNeeded{1}, std::nullopt}}),
            "NeedsMaps { count: MapsNeeded(1), shopping_list: None }");
}

}  // namespace
}  // namespace records
