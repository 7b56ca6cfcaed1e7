// The value reader as the command arguments use it: the shared enumerations,
// Session, Card and UiEvent, and the rejection texts of a bad argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/args.hpp"
#include "records/card.hpp"
#include "records/enums.hpp"
#include "records/json/json.hpp"
#include "records/session.hpp"
#include "records/ui_event.hpp"

namespace records {
namespace {

namespace json = records::json;

// A failed parse is recorded with EXPECT and a default value returned, since the ASSERT macros of
// gtest cannot be used in a function that returns a value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Reads `arg` as the one argument `key` of `command`; the rejection text or
// the compact re-write.
template <class T>
std::string required(std::string_view command, std::string_view key, std::string_view args) {
  // Kept in a local because find returns a pointer, which is still read after the call.
  json::Value value = parsed(args);
  const json::Value* found = value.find(key);
  // The missing-key text goes into the same frame as a reader error, so the rejection names the
  // command twice: once in the frame and once in the inner text.
  if (found == nullptr) return invalid_args_text(command, key, missing_key_text(command, key));
  auto r = json::read_value<T>(*found);
  if (!r) return invalid_args_text(command, key, r.error());
  return json::write_compact(*r).value();
}

// Differs from required in one point: an absent key and a null both end as "none" before the type
// is asked. In required a null reaches the type's reader, which refuses it.
template <class T>
std::string optional(std::string_view command, std::string_view key, std::string_view args) {
  json::Value value = parsed(args);
  const json::Value* found = value.find(key);
  if (found == nullptr || found->is_null()) return "none";
  auto r = json::read_value<T>(*found);
  if (!r) return invalid_args_text(command, key, r.error());
  return json::write_compact(*r).value();
}

// args is the whole argument object of a command, not the bare value. expected holds either the
// compact JSON of what was read or the full rejection text.
struct Case {
  std::string args;
  std::string expected;
};

// Members are visited in the sorted order of the parsed object, whatever the sender's order. In
// {"engine":"Reborn","path":5} both are wrong and engine is reported, because it sorts first.
// Missing fields follow the declared order instead: with only engine given, path is named before
// game.
TEST(CommandArguments, SessionTextsFollowTheKeyOrderOfAParsedValue) {
  // The array form must have exactly three elements, and the two wrong lengths have different
  // texts: four asks for fewer elements, two names the struct and its count. An enumeration may
  // also come as an object whose single key is the name and whose value is null. An empty path is
  // accepted, so reading a Session says nothing about the folder.
  const std::vector<Case> cases = {
      {R"({"session":{"path":"C:\\Games","engine":"original","game":"spearhead","extra":1}})",
       R"({"path":"C:\\Games","engine":"original","game":"spearhead"})"},
      {R"({"session":["C:\\Games","openmohaa","breakthrough"]})",
       R"({"path":"C:\\Games","engine":"openmohaa","game":"breakthrough"})"},
      {R"({"session":{"path":"","engine":{"reborn":null},"game":"allied_assault"}})",
       R"({"path":"","engine":"reborn","game":"allied_assault"})"},
      {R"({"session":{"path":"x"}})", "invalid args `session` for command `browse_servers`: missing field `engine`"},
      {R"({"session":{"engine":"reborn"}})",
       "invalid args `session` for command `browse_servers`: missing field `path`"},
      {R"({"session":{"engine":"Reborn","path":5}})",
       "invalid args `session` for command `browse_servers`: unknown variant `Reborn`, expected one of `original`, "
       "`openmohaa`, `reborn`"},
      {R"({"session":{"engine":1,"game":"spearhead","path":"x"}})",
       "invalid args `session` for command `browse_servers`: invalid type: integer `1`, expected string or map"},
      {R"({"session":{"engine":"reborn","game":"spearhead","path":["x"]}})",
       "invalid args `session` for command `browse_servers`: invalid type: sequence, expected a string"},
      {R"({"session":["C:\\Games","openmohaa","breakthrough",4]})",
       "invalid args `session` for command `browse_servers`: invalid length 4, expected fewer elements in array"},
      {R"({"session":["C:\\Games","openmohaa"]})",
       "invalid args `session` for command `browse_servers`: invalid length 2, expected struct Session with 3 "
       "elements"},
      {R"({"session":5})",
       "invalid args `session` for command `browse_servers`: invalid type: integer `5`, expected struct Session"},
      {R"({"session":null})",
       "invalid args `session` for command `browse_servers`: invalid type: null, expected struct Session"},
      {R"({})",
       "invalid args `session` for command `browse_servers`: command browse_servers missing required key session"},
  };
  for (const auto& c : cases) EXPECT_EQ(required<Session>("browse_servers", "session", c.args), c.expected) << c.args;
}

TEST(CommandArguments, EnumerationFormsAndFailures) {
  // "dev" is a second accepted name for the preview channel. It is read but not written back, so
  // the output is "preview", and the list in the error text below names both.
  EXPECT_EQ(required<ReleaseChannel>("openmohaa_status", "channel", R"({"channel":"dev"})"), R"("preview")");
  EXPECT_EQ(required<ReleaseChannel>("openmohaa_status", "channel", R"({"channel":{"stable":null}})"), R"("stable")");
  // Names match byte for byte: other letter case or a leading space makes an unknown variant, and
  // the text quotes it unchanged.
  for (const char* bad : {"Dev", "STABLE", " stable"}) {
    EXPECT_EQ(required<ReleaseChannel>("openmohaa_status", "channel", std::string(R"({"channel":")") + bad + "\"}"),
              "invalid args `channel` for command `openmohaa_status`: unknown variant `" + std::string(bad) +
                  "`, expected one of `stable`, `dev`, `preview`");
  }
  // In the object form the value must be null here. An empty object is refused, unlike in buffered
  // content, which takes it as well.
  EXPECT_EQ(required<EngineChoice>("select_engine", "engine", R"({"engine":{"reborn":{}}})"),
            "invalid args `engine` for command `select_engine`: invalid type: map, expected unit");
  // Exactly one key is allowed, since the key is the choice. Two keys and none at all share one
  // message.
  EXPECT_EQ(required<CatalogueKind>("browse_catalogue", "kind", R"({"kind":{"map":null,"mod":null}})"),
            "invalid args `kind` for command `browse_catalogue`: invalid value: map, expected map with a single key");
  EXPECT_EQ(required<CatalogueKind>("browse_catalogue", "kind", R"({"kind":{}})"),
            "invalid args `kind` for command `browse_catalogue`: invalid value: map, expected map with a single key");
  // A null is an error for a required argument; the optional helper would turn it into "none".
  EXPECT_EQ(required<CatalogueKind>("browse_catalogue", "kind", R"({"kind":null})"),
            "invalid args `kind` for command `browse_catalogue`: invalid type: null, expected string or map");
  // With two names the text joins them by "or"; with three or more it says "one of" and uses
  // commas.
  EXPECT_EQ(required<CatalogueKind>("browse_catalogue", "kind", R"({"kind":"maps"})"),
            "invalid args `kind` for command `browse_catalogue`: unknown variant `maps`, expected `map` or `mod`");
  EXPECT_EQ(required<CatalogueSort>("browse_catalogue", "sort", R"({"sort":true})"),
            "invalid args `sort` for command `browse_catalogue`: invalid type: boolean `true`, expected string or map");
  // This is the label shown for the game, not its wire name, so it must be refused.
  EXPECT_EQ(required<TargetGame>("read_watched_server", "game", R"({"game":"Allied Assault"})"),
            "invalid args `game` for command `read_watched_server`: unknown variant `Allied Assault`, expected one of "
            "`allied_assault`, `spearhead`, `breakthrough`");
  EXPECT_EQ(required<TargetGame>("read_watched_server", "game", R"({"game":"mohaa"})"),
            "invalid args `game` for command `read_watched_server`: unknown variant `mohaa`, expected one of "
            "`allied_assault`, `spearhead`, `breakthrough`");
  EXPECT_EQ(required<JoinSource>("install_and_launch", "source", R"({"source":"x"})"),
            "invalid args `source` for command `install_and_launch`: unknown variant `x`, expected one of "
            "`server_list`, `favorites`, `watching`, `history`, `alert`, `maps_and_mods`");
  EXPECT_EQ(required<MapMode>("browse_catalogue", "mode", R"({"mode":[1]})"),
            "invalid args `mode` for command `browse_catalogue`: invalid type: sequence, expected string or map");

  // Optional arguments: absent or null give none.
  EXPECT_EQ(optional<MapMode>("browse_catalogue", "mode", R"({})"), "none");
  EXPECT_EQ(optional<MapMode>("browse_catalogue", "mode", R"({"mode":null})"), "none");
  EXPECT_EQ(optional<JoinSource>("install_and_launch", "source", R"({"source":"maps_and_mods"})"),
            R"("maps_and_mods")");
  // Being optional excuses absence, not a bad value: a number is still rejected, with the same
  // text as for a required argument.
  EXPECT_EQ(optional<EngineChoice>("engine_overview", "savedEngine", R"({"savedEngine":2})"),
            "invalid args `savedEngine` for command `engine_overview`: invalid type: integer `2`, expected string or "
            "map");
}

// Covers two texts that no JSON input leads to: an argument sent as raw bytes, whose sentence goes
// into the usual rejection frame, and a result that could not be written.
TEST(CommandArguments, TheTextsOfABytesPayloadAndAnUnwritableResult) {
  EXPECT_EQ(invalid_args_text("preview_join", "source", bytes_payload_text("preview_join", "source")),
            "invalid args `source` for command `preview_join`: command preview_join expected a value for key source "
            "but the IPC call used a bytes payload");
  EXPECT_EQ(json_error_text("path contains invalid UTF-8 characters"),
            "JSON error: path contains invalid UTF-8 characters");
}

// The eighth field, chime, goes outward only. A sender's "chime":true is passed over and comes
// back as false, so a caller cannot set it through the card.
TEST(CommandArguments, CardReadsSevenFieldsAndWritesEight) {
  // The four required texts shared by the object rows; each row adds its own count and whatever it
  // varies.
  const std::string base = R"("eventId":"e1","game":"spearhead","address":"1.2.3.4:12203","hostname":"H")";
  // In an object, title and detail may be left out and become null. In an array every readable
  // position must be present: six elements are too few even though the seventh could be null, and
  // eight are too many, as chime has no place there. The game is a plain text in a card, so "g"
  // passes where a TargetGame would refuse it. A count of 4294967296 is one past the u32 range,
  // and 5.0 is refused for being a float.
  const std::vector<Case> cases = {
      {"{\"card\":{" + base + ",\"count\":3}}",
       R"({"eventId":"e1","game":"spearhead","address":"1.2.3.4:12203","hostname":"H","count":3,"title":null,"detail":null,"chime":false})"},
      {"{\"card\":{" + base + ",\"count\":3,\"title\":\"T\",\"detail\":null,\"chime\":true}}",
       R"({"eventId":"e1","game":"spearhead","address":"1.2.3.4:12203","hostname":"H","count":3,"title":"T","detail":null,"chime":false})"},
      {R"({"card":["e","g","a","h",0,null,"d"]})",
       R"({"eventId":"e","game":"g","address":"a","hostname":"h","count":0,"title":null,"detail":"d","chime":false})"},
      {R"({"card":["e","g","a","h",0,null,"d",true]})",
       "invalid args `card` for command `show_alert_popup`: invalid length 8, expected fewer elements in array"},
      {R"({"card":["e","g","a","h",0,null]})",
       "invalid args `card` for command `show_alert_popup`: invalid length 6, expected struct Card with 7 elements"},
      {"{\"card\":{" + base + ",\"count\":4294967296}}",
       "invalid args `card` for command `show_alert_popup`: invalid value: integer `4294967296`, expected u32"},
      {"{\"card\":{" + base + ",\"count\":-1}}",
       "invalid args `card` for command `show_alert_popup`: invalid value: integer `-1`, expected u32"},
      {"{\"card\":{" + base + ",\"count\":5.0}}",
       "invalid args `card` for command `show_alert_popup`: invalid type: floating point `5.0`, expected u32"},
      {R"({"card":{"count":1,"title":"x"}})",
       "invalid args `card` for command `show_alert_popup`: missing field `eventId`"},
      {R"({"card":"x"})",
       "invalid args `card` for command `show_alert_popup`: invalid type: string \"x\", expected struct Card"},
  };
  for (const auto& c : cases) EXPECT_EQ(required<Card>("show_alert_popup", "card", c.args), c.expected) << c.args;
}

// The outer "event" in each row is the argument's key and the inner one is the tag that picks the
// variant. That is why {"event":"server_selected"} fails: the argument is then a bare string, not
// a tagged object.
TEST(CommandArguments, UiEventReadsStrictly) {
  const std::string prefix = "invalid args `event` for command `track_event`: ";
  // A threshold passes two checks: 256 does not fit a u8 and fails as a number, while 3 and 0 fit
  // but are not accepted thresholds and get a text of their own. In the array form the reported
  // length leaves out the tag, so ["setup_folder_rejected","typed"] has length 1. A variant
  // without fields ignores extra keys in an object but refuses extra elements in an array. An
  // enumeration inside an event takes an empty object as well as null, as in {"spearhead":{}}.
  const std::vector<Case> cases = {
      {R"({"event":{"event":"alert_watch_added","threshold":4}})", R"({"event":"alert_watch_added","threshold":4})"},
      {R"({"event":{"event":"alert_watch_added","threshold":3}})", prefix + "3 is not an alert threshold"},
      {R"({"event":{"event":"alert_watch_added","threshold":0}})", prefix + "0 is not an alert threshold"},
      {R"({"event":{"event":"alert_threshold_changed","threshold":256}})",
       prefix + "invalid value: integer `256`, expected u8"},
      {R"({"event":{"event":"alert_watch_removed","extra":1}})", R"({"event":"alert_watch_removed"})"},
      {R"({"event":{"event":"server_selected"}})", prefix + "missing field `ready`"},
      {R"({"event":{"event":"server_selected","ready":"yes"}})",
       prefix + "invalid type: string \"yes\", expected a boolean"},
      {R"({"event":{"event":"app_started"}})",
       prefix + "unknown variant `app_started`, expected one of `first_run_completed`, `server_selected`, "
                "`section_opened`, `alert_watch_added`, `alert_watch_removed`, `alert_threshold_changed`, "
                "`setup_folder_found`, `setup_folder_rejected`, `setup_folder_protected`"},
      {R"({"event":{"section":"content"}})", prefix + "missing field `event`"},
      {R"({"event":{"event":5}})", prefix + "invalid type: integer `5`, expected variant identifier"},
      {R"({"event":"server_selected"})",
       prefix + "invalid type: string \"server_selected\", expected internally tagged enum UiEvent"},
      {R"({"event":[]})", prefix + "missing field `event`"},
      {R"({"event":["setup_folder_rejected","typed","unreadable"]})",
       R"({"event":"setup_folder_rejected","method":"typed","reason":"unreadable"})"},
      {R"({"event":["setup_folder_rejected","typed"]})",
       prefix + "invalid length 1, expected struct variant UiEvent::SetupFolderRejected with 2 elements"},
      {R"({"event":["server_selected"]})",
       prefix + "invalid length 0, expected struct variant UiEvent::ServerSelected with 1 element"},
      {R"({"event":["server_selected",true,1]})", prefix + "invalid length 2, expected 1 element in sequence"},
      {R"({"event":["setup_folder_protected",1]})", prefix + "invalid length 1, expected 0 elements in sequence"},
      {R"({"event":["setup_folder_protected"]})", R"({"event":"setup_folder_protected"})"},
      {R"({"event":{"event":"first_run_completed","game":{"spearhead":null},"engine":"reborn"}})",
       R"({"event":"first_run_completed","game":"spearhead","engine":"reborn"})"},
      {R"({"event":{"event":"first_run_completed","game":{"spearhead":{}},"engine":"reborn"}})",
       R"({"event":"first_run_completed","game":"spearhead","engine":"reborn"})"},
      {R"({"event":{"event":"first_run_completed","game":{"spearhead":1},"engine":"reborn"}})",
       prefix + "invalid type: integer `1`, expected unit"},
      {R"({"event":{"event":"section_opened","section":{"admin":null,"content":null}}})",
       prefix + "invalid value: map, expected map with a single key"},
      {R"({"event":{"event":"section_opened","section":"maps"}})",
       prefix + "unknown variant `maps`, expected `content` or `admin`"},
      {R"({"event":{"event":"setup_folder_found","method":7}})",
       prefix + "invalid type: integer `7`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(required<UiEvent>("track_event", "event", c.args), c.expected) << c.args;
}

// The tag may stand anywhere in the object, so the other fields are buffered until the variant is
// known. Faults found in that buffer have no line or column left to report.
TEST(UiEventText, FieldFaultsOfTheBufferedVariantHaveNoPlace) {
  auto r = json::read_text<UiEvent>(R"({"event":"alert_watch_added","threshold":3})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "3 is not an alert threshold");
  auto dup = json::read_text<UiEvent>(R"({"event":"server_selected","event":"server_selected","ready":true})");
  ASSERT_FALSE(dup);
  // A repeated tag is noticed while the text itself is being read, so it does have a place: the
  // second "event" key ends at column 34.
  EXPECT_EQ(dup.error(), "duplicate field `event` at line 1 column 34");
  auto field_dup = json::read_text<UiEvent>(R"({"event":"server_selected","ready":true,"ready":false})");
  ASSERT_FALSE(field_dup);
  // The repeated ready is found only when the buffered fields are read, hence the same kind of
  // fault without a position.
  EXPECT_EQ(field_dup.error(), "duplicate field `ready`");
  // The name depends on the variant alone; the section inside it plays no part.
  EXPECT_EQ(event_name(UiEvent{ui_event::SectionOpened{Section::Admin}}), "section_opened");
}

// Each enumeration carries several spellings that must not be mixed up: the wire name used in
// JSON, the label for display and the name for logs. Allied Assault is the label where
// allied_assault is the wire name.
TEST(SharedEnumerations, ConstantsLabelsAndTextForms) {
  // Checked with ASSERT because the next line indexes the third entry.
  ASSERT_EQ(TargetGame::all.size(), 3u);
  EXPECT_EQ(TargetGame::all[2].wire_name(), "breakthrough");
  EXPECT_EQ(TargetGame(TargetGame::AlliedAssault).label(), "Allied Assault");
  // The lookups by position also pin the order of the entries, which a reordering would change
  // without a compile error.
  EXPECT_EQ(EngineChoice::all[0].label(), "Original game");
  EXPECT_EQ(EngineChoice::all[1].label(), "OpenMoHAA");
  EXPECT_EQ(ReleaseChannel(ReleaseChannel::Preview).wire_name(), "preview");
  EXPECT_EQ(JoinSource::all[5].wire_name(), "maps_and_mods");
  // An optional value is logged as None or as Some(...) around the log name, so an absent choice
  // stays distinct from any real one.
  EXPECT_EQ(log_text(std::nullopt), "None");
  EXPECT_EQ(log_text(MapMode(MapMode::Objective)), "Some(Objective)");
  EXPECT_EQ(CatalogueSort(CatalogueSort::Newest).log_name(), "Newest");

  // From text: the string or one-key object form, with positions.
  auto channel = json::read_text<ReleaseChannel>(R"({"dev":null})");
  ASSERT_TRUE(channel);
  // The second name for the preview channel works from text too, and in the object form.
  EXPECT_EQ(*channel, ReleaseChannel::Preview);
  // Returns the error or "<read>", so that each check below fits on one line and an accepted text
  // stands out.
  auto fail = [](std::string_view text) {
    auto r = json::read_text<CatalogueKind>(text);
    return r ? std::string("<read>") : r.error();
  };
  // The name has been read in full before it is judged, so the column is that of the closing
  // quote.
  EXPECT_EQ(fail(R"("mods")"), "unknown variant `mods`, expected `map` or `mod` at line 1 column 6");
  // From text, anything that starts as neither a string nor an object is refused at its first
  // character with "expected value". The value reader words the same fault as "expected string or
  // map".
  EXPECT_EQ(fail("1"), "expected value at line 1 column 1");
  // Leading spaces count towards the column, so the bracket is at 3.
  EXPECT_EQ(fail("  [1]"), "expected value at line 1 column 3");
  // Refused before the inner brace is taken, which leaves the column at the colon, 7.
  EXPECT_EQ(fail(R"({"map":{}})"), "invalid type: map, expected unit at line 1 column 7");
  // After the first name and its null the object has to close. The fault is placed at the end of
  // that null, column 11, and not at the comma after it.
  EXPECT_EQ(fail(R"({"map":null,"mod":null})"), "expected value at line 1 column 11");
  EXPECT_EQ(fail("{}"), "expected value at line 1 column 2");

  // Buffered content also takes an empty object as the unit.
  auto content = json::read_content<EngineChoice>(parsed(R"({"reborn":{}})"));
  ASSERT_TRUE(content);
  // The same {"reborn":{}} is refused by read_value in the select_engine check above; the two ways
  // of reading differ on purpose and both are pinned.
  EXPECT_EQ(*content, EngineChoice::Reborn);

  // As keys of a map: the key text must be a wire name.
  auto games = json::read_text<std::map<TargetGame, std::vector<std::string>>>(R"({"spearhead":["a"]})");
  ASSERT_TRUE(games) << games.error();
  // The keys become enumerators, so the entry is looked up by constant and not by text.
  EXPECT_EQ(games->at(TargetGame::Spearhead), std::vector<std::string>{"a"});
  auto bad = json::read_text<std::map<TargetGame, std::vector<std::string>>>(R"({"allied":[]})");
  ASSERT_FALSE(bad);
  // Column 9 is the closing quote of the key: a bad key is refused before its value is read.
  EXPECT_EQ(bad.error(),
            "unknown variant `allied`, expected one of `allied_assault`, `spearhead`, `breakthrough` at line 1 "
            "column 9");
}

}  // namespace
}  // namespace records

namespace records {
namespace {

// The matchers take a name already split from its content. A null pointer means there was no
// content, as in the plain string form; a pointer to a value stands for the object form.
TEST(SharedEnumerations, NameMatchersOfTheNeighbours) {
  EXPECT_EQ(*match_engine_choice_name("reborn", nullptr), EngineChoice::Reborn);
  json::Value null_value;
  // Content that is JSON null counts as the unit, so the name alone decides the result.
  EXPECT_EQ(*match_engine_choice_name("openmohaa", &null_value), EngineChoice::Openmohaa);
  // An empty object as content is refused here, which is the strict rule of the value reader and
  // not the looser one for buffered content.
  json::Value map = json::Value::object();
  EXPECT_EQ(match_engine_choice_name("original", &map).error(), "invalid type: map, expected unit");
  EXPECT_EQ(match_engine_choice_name("mohaa", nullptr).error(),
            "unknown variant `mohaa`, expected one of `original`, `openmohaa`, `reborn`");
  // Takes only a name and no content. Its failure lists the wire names in the same order and
  // wording as the full reader.
  EXPECT_EQ(*join_source_identifier("alert"), JoinSource::Alert);
  EXPECT_EQ(join_source_identifier("tray").error(),
            "unknown variant `tray`, expected one of `server_list`, `favorites`, `watching`, `history`, `alert`, "
            "`maps_and_mods`");
}

}  // namespace
}  // namespace records
