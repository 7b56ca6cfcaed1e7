// The admin records: the action reader, the list file's pretty form and
// reader, and the command results.
#include "records/admin.hpp"

#include <gtest/gtest.h>

#include "records/json/json.hpp"

namespace records {
namespace {

// Runs in two stages: the text becomes a json::Value first, and the request is read from that
// value. The record errors compared here therefore carry no line or column. A request that reads
// is written out again behind "ok ", so the table checks the stored fields and the writer
// together, and a success cannot be confused with an error text.
std::string read_action(std::string_view text) {
  auto value = json::parse(text);
  // No row expects this text, so a typing slip in a row's JSON shows up at once as a mismatch.
  if (!value) return "not json";
  auto read = json::read_value<ActionRequest>(*value);
  if (!read) return read.error();
  auto written = json::write_compact(*read);
  return written ? "ok " + *written : written.error();
}

// Pins both input forms of a request, the object with a "kind" member and the array with the kind
// first, to one written form. Error texts are compared whole, so a change of wording or of the
// order of the listed kinds fails here.
TEST(ActionRequestReader, BothFormsAndEveryFailure) {
  // Output follows the declared order whatever the input order: slot, text, kind comes back as
  // kind, slot, text. Keys the kind does not have are dropped unread, which is why restart_round
  // takes a slot of "anything". In the array form the reported length leaves out the kind:
  // ["message",1] has length 1 where 2 are needed, and ["kick",1,2] has length 2 where 1 is. Range
  // and type are separate failures: 70000 and -1 are invalid values for a u16, while 2.5 is an
  // invalid type.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"kind":"kick","slot":3})", R"(ok {"kind":"kick","slot":3})"},
      {R"(["kick",3])", R"(ok {"kind":"kick","slot":3})"},
      {R"({"slot":2,"text":"hi","kind":"message"})", R"(ok {"kind":"message","slot":2,"text":"hi"})"},
      {R"(["message",2,"hi"])", R"(ok {"kind":"message","slot":2,"text":"hi"})"},
      {R"({"kind":"say","text":"  all  ","extra":[1]})", R"(ok {"kind":"say","text":"  all  "})"},
      {R"({"kind":"change_map","map":"dm/mohdm6"})", R"(ok {"kind":"change_map","map":"dm/mohdm6"})"},
      {R"({"kind":"restart_round","slot":"anything"})", R"(ok {"kind":"restart_round"})"},
      {R"(["restart_round"])", R"(ok {"kind":"restart_round"})"},
      {R"({"kind":"set_rotation","maps":[]})", R"(ok {"kind":"set_rotation","maps":[]})"},
      {R"({"kind":"set_game_type","game_type":9})", R"(ok {"kind":"set_game_type","game_type":9})"},
      {R"({"kind":"read_cvar","name":"sv_maxclients"})", R"(ok {"kind":"read_cvar","name":"sv_maxclients"})"},
      {R"({"kind":"console","line":"status"})", R"(ok {"kind":"console","line":"status"})"},
      {R"({"kind":"Kick","slot":1})",
       "unknown variant `Kick`, expected one of `kick`, `ban`, `message`, `say`, `change_map`, `restart_round`, "
       "`set_rotation`, `set_game_type`, `read_cvar`, `console`"},
      {R"({"slot":1})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"("kick")", "invalid type: string \"kick\", expected internally tagged enum ActionRequest"},
      {R"(null)", "invalid type: null, expected internally tagged enum ActionRequest"},
      {R"({"kind":"message"})", "missing field `slot`"},
      {R"({"kind":"message","slot":1})", "missing field `text`"},
      {R"({"kind":"kick","slot":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"kind":"kick","slot":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"kind":"kick","slot":2.5})", "invalid type: floating point `2.5`, expected u16"},
      {R"({"kind":"kick","slot":null})", "invalid type: null, expected u16"},
      {R"({"kind":"kick","slot":"3"})", "invalid type: string \"3\", expected u16"},
      {R"({"kind":"set_game_type","game_type":256})", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"set_rotation","maps":"dm/mohdm6"})", "invalid type: string \"dm/mohdm6\", expected a sequence"},
      {R"({"kind":"set_rotation","maps":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"(["restart_round",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["message",1])", "invalid length 1, expected struct variant ActionRequest::Message with 2 elements"},
      {R"(["kick",1,2])", "invalid length 2, expected 1 element in sequence"},
  };
  // The input is added to the failure message, as many rows expect similar texts.
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_action(text), expected) << text;
}

// The exact file text for one server: two spaces per level, quotes in the name escaped, no newline
// at the end. The writer test and the reader test share it, so what one produces the other must
// accept.
constexpr const char* one_server =
    "{\n  \"v\": 1,\n  \"servers\": [\n    {\n      \"address\": \"127.0.0.1:12203\",\n      \"name\": \"My "
    "\\\"server\\\"\"\n    }\n  ]\n}";

// Compares bytes, not parsed values, so indentation and line breaks are part of what is kept.
TEST(AdminListFile, PrettyForm) {
  EXPECT_EQ(admin_list_text({{"127.0.0.1:12203", "My \"server\""}}), one_server);
  // An empty list stays on one line as [] and the "servers" key is still written; the reader needs
  // it, since a file without it fails.
  EXPECT_EQ(admin_list_text({}), "{\n  \"v\": 1,\n  \"servers\": []\n}");
  // With two servers only the joint between them is checked: the comma follows the closing brace
  // and the next entry starts on its own line.
  const std::string two = admin_list_text({{"10.0.0.1:1", "a"}, {"10.0.0.2:2", "b"}});
  EXPECT_NE(two.find("    },\n    {\n      \"address\": \"10.0.0.2:2\""), std::string::npos) << two;
}

// Expected texts are looked for inside the result, because read_text adds a position to its errors
// and this table leaves that open.
TEST(AdminListFile, Reader) {
  // The version is read as a plain number and not compared with 1, so 7 passes; 4294967296 is one
  // past the largest 32-bit value and fails. An entry may be an object with its keys in any order
  // or an array of address then name, even mixed in one list. Whitespace after the document is
  // allowed, other characters are not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {one_server, "1: 127.0.0.1:12203=My \"server\""},
      {R"({"v":7,"servers":[{"address":"a:1","name":"n","x":1}],"other":{}})", "7: a:1=n"},
      {R"([2,[["a:1","n"],{"name":"m","address":"b:2"}]])", "2: a:1=n b:2=m"},
      {"{\"v\":1,\"servers\":[]}  \n", "1:"},
      {R"({"servers":[]})", "missing field `v`"},
      {R"({"v":1})", "missing field `servers`"},
      {R"({"v":-1,"servers":[]})", "invalid value"},
      {R"({"v":1.5,"servers":[]})", "invalid type"},
      {R"({"v":"1","servers":[]})", "invalid type"},
      {R"({"v":4294967296,"servers":[]})", "invalid value"},
      {R"({"v":1,"v":1,"servers":[]})", "duplicate field `v`"},
      {R"({"v":1,"servers":[{"address":"a:1"}]})", "missing field `name`"},
      {R"({"v":1,"servers":[{"address":"a:1","name":null}]})", "invalid type: null, expected a string"},
      {R"({"v":1,"servers":[{"address":"a","address":"b","name":"c"}]})", "duplicate field `address`"},
      {R"([1])", "invalid length 1, expected struct ListFile with 2 elements"},
      {R"([1,[],3])", "trailing"},
      {R"({"v":1,"servers":[]} x)", "trailing"},
      {R"(true)", "expected struct ListFile"},
  };
  for (const auto& [text, expected] : cases) {
    auto read = json::read_text<ListFile>(text);
    std::string got;
    if (read) {
      // Flattens a list that was read to one line, so successes and failures share a table:
      // version 2 with two servers becomes "2: a:1=n b:2=m".
      got = std::to_string(read->v) + ":";
      for (const auto& s : read->servers) got += " " + s.address + "=" + s.name;
    } else {
      got = read.error();
    }
    EXPECT_NE(got.find(expected), std::string::npos) << text << " -> " << got;
  }
}

// Checks the exact JSON of the command results: key order, names of enumerators, and null for an
// absent value in place of a left-out key.
TEST(AdminRecords, Results) {
  // Left untouched to pin the defaults: no players, engine "original" and both abilities false.
  AdminStatus bare;
  EXPECT_EQ(*json::write_compact(bare),
            R"({"name":null,"map":null,"game_type":null,"game_type_number":null,"capacity":null,"players":[],)"
            R"("rotation":[],"engine":"original","can_message":false,"can_ban":false})");
  AdminStatus full;
  full.name = "Srv";
  full.game_type_number = 3;
  full.capacity = 20;
  // Each player is slot, score, ping, name. The first has no ping and must be written as null, not
  // 0; its negative score must survive too.
  full.players = {{0, -4, std::nullopt, "Joiner"}, {1, 9, 35, "Bob"}};
  full.rotation = {"dm/mohdm6"};
  full.engine = ServerEngine::OpenMohaa;
  full.can_message = full.can_ban = true;
  EXPECT_EQ(*json::write_compact(full),
            R"({"name":"Srv","map":null,"game_type":null,"game_type_number":3,"capacity":20,"players":[)"
            R"({"slot":0,"score":-4,"ping":null,"name":"Joiner"},{"slot":1,"score":9,"ping":35,"name":"Bob"}],)"
            R"("rotation":["dm/mohdm6"],"engine":"open_mohaa","can_message":true,"can_ban":true})");
  AdminOverview overview{{{"1.2.3.4:5", "x"}}, VaultKind::SecretService, std::nullopt};
  EXPECT_EQ(*json::write_compact(overview),
            R"({"servers":[{"address":"1.2.3.4:5","name":"x"}],"vault":"secret_service","notice":null})");
  // The same record with no servers and a notice: the list is written as [] and the notice as a
  // plain string.
  overview = {{}, VaultKind::Memory, "Quillmar could not read its list of servers: Permission denied."};
  EXPECT_EQ(
      *json::write_compact(overview),
      R"({"servers":[],"vault":"memory","notice":"Quillmar could not read its list of servers: Permission denied."})");
  AddedServer added{"1.2.3.4:5", "x", std::nullopt};
  EXPECT_EQ(*json::write_compact(added), R"({"address":"1.2.3.4:5","name":"x","notice":null})");
}

}  // namespace
}  // namespace records
