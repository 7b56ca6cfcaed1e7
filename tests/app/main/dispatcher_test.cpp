/*
 * Drives the command dispatcher through the fixture's dispatch(), which takes a command name and
 * an argument text, and checks the Outcome: whether the call was handled and answered, on which
 * thread, and with what JSON. The ReadingOrder tests walk the command table itself and build
 * arguments from `good`, `good_for` and `bad`, so a key new to the table needs a good value here.
 * The Dispatcher tests fix the exact rejection texts, the wiping of buffers that carried a
 * password, and the shared state that some commands read or change. Where wiped buffers are
 * expected, the test first waits for the runtime to go idle, because the answer alone does not
 * show that the worker has finished.
 */
#include "app/main/dispatcher.hpp"

#include <gtest/gtest.h>

#include "app/telemetry/service.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/engines/openmohaa/offers.hpp"
#include "app/engines/reborn/cancel.hpp"
#include "app/installation/copy.hpp"
#include "app/self_update/state.hpp"
#include "app/servers/server_list.hpp"
#include "dispatch_fixture.hpp"

namespace app::main {
namespace {

using testing::DispatchFixture;
using testing::Outcome;
using testing::quoted;

// A value each argument accepts, by key ("action" is the pop-up's text).
const std::map<std::string, std::string> good = {
    {"text", R"("tip")"},
    {"enabled", "true"},
    {"event", R"({"event":"alert_watch_removed"})"},
    {"shared", "false"},
    {"session", R"({"path":"","engine":"original","game":"spearhead"})"},
    {"background", "null"},
    {"onProgress", R"("__CHANNEL__:7")"},
    {"onPreviewProgress", R"("__CHANNEL__:8")"},
    {"address", R"("192.0.2.1:12203")"},
    {"queryPort", "12300"},
    {"selectedPath", R"("/games/mohaa")"},
    {"path", R"("/games/mohaa")"},
    {"sourcePath", R"("/games/mohaa")"},
    {"destinationPath", R"("/games/copy")"},
    {"savedEngine", R"("reborn")"},
    {"engine", R"("openmohaa")"},
    {"channel", R"("dev")"},
    {"offerId", "18446744073709551615"},
    {"selectedCandidateIds", "[1,2]"},
    {"acceptIncomplete", "false"},
    {"source", R"("maps_and_mods")"},
    {"kind", R"("mod")"},
    {"search", R"("")"},
    {"sort", R"("newest")"},
    {"mode", R"("liberation")"},
    {"page", "0"},
    {"id", "42"},
    {"index", "3"},
    {"maps", R"(["dm/mohdm6"])"},
    {"fresh", "true"},
    {"filename", R"("mohdm6.pk3")"},
    {"password", R"("secret")"},
    {"action", R"("open")"},
    // Readable, but refused by the pop-up's own limits (count 0): no window
    // is made here; the pop-up's tests make one.
    {"card", R"({"eventId":"e","game":"allied_assault","address":"192.0.2.1:12203","hostname":"h","count":0})"},
    {"sound", "true"},
    {"title", R"("Hello")"},
    {"body", R"("")"},
    {"eventId", R"("e1")"},
    {"hostname", R"("Server")"},
    {"count", "4294967295"},
    {"detail", "null"},
    {"game", R"("breakthrough")"},
    {"height", "300"},
    {"message", R"("TypeError: the row has no address")"},
    {"stack", R"("at draw quillmar://localhost/features/servers/table.js:1:1")"},
};

// The admin commands' own good values: a closed loopback port (an add sends
// there and is refused at once) and an action.
std::string good_for(std::string_view command, const std::string& key) {
  // Matches "admin" anywhere in the name, so both `add_admin_server` and `admin_action` come here.
  // Keys not listed in this block, such as `password`, fall through to the common table.
  if (command.find("admin") != std::string_view::npos) {
    if (key == "address") return R"("127.0.0.1:1")";
    if (key == "action") return R"({"kind":"kick","slot":1})";
  }
  // The page an error came from, where the catalogue's "page" is a number.
  if (command == "log_page_error" && key == "page") return R"("index.html")";
  // at() throws for a key that is not in the table, so a command registered with a new argument
  // name fails its test until a good value is added to `good`.
  return good.at(key);
}

// A value no argument kind accepts (a number is a number's good value).
std::string bad(const std::string& key) { return key == "height" ? R"("tall")" : "1.5"; }

// Adds nothing to the fixture; the separate name groups the tests that compare calls with the keys
// in the command table.
class ReadingOrder : public DispatchFixture {};

// Reading order: with the arguments before k good and those from k on bad,
// the call reports argument k (after the last, the body's own answer), in
// the order the command's registration gives; a quick command answers on
// the calling thread, a task on a worker.
TEST_F(ReadingOrder, EveryCommandReadsInItsOrderAndRunsWhereItShould) {
  // With an empty table the loop below would pass without checking a single command.
  ASSERT_FALSE(commands_->all().empty());
  for (const Command& command : commands_->all()) {
    const std::string name(command.name);
    SCOPED_TRACE(name);
    const bool quick = command.kind == CommandKind::Quick;
    const std::vector<std::string> reads(command.keys.begin(), command.keys.end());
    // The text a command answers when its body is not available. A body that ran must answer
    // something else, which is checked once all arguments are good.
    const std::string unavailable = quoted(unavailable_text(command));
    // k goes one past the last key. For `select_engine`, which reads path and then engine, k=0
    // sends both bad and path must be blamed, k=1 sends a good path and engine must be blamed, and
    // k=2 sends both good so that the body runs.
    for (std::size_t k = 0; k <= reads.size(); ++k) {
      std::string json = "{";
      for (std::size_t i = 0; i < reads.size(); ++i) {
        // A length above 1 means that something already follows the opening brace, so a comma is
        // due.
        if (json.size() > 1) json += ",";
        // Every key from k on is bad, not just key k. A command that read a later key too early
        // would therefore blame that one and fail the comparison below.
        json += quoted(reads[i]) + ":" + (i < k ? good_for(name, reads[i]) : bad(reads[i]));
      }
      json += "}";
      const Outcome outcome = dispatch(name, json);
      ASSERT_TRUE(outcome.handled);
      ASSERT_TRUE(outcome.answered) << json;
      // Nothing is asked of a task here: a fast worker may answer before dispatch() returns, so
      // either result is possible for it.
      if (quick) {
        EXPECT_TRUE(outcome.answered_during_dispatch) << json;
      }
      // Comparing with `quick` checks both directions: a quick command must answer on the calling
      // thread, and a task must not.
      EXPECT_EQ(outcome.answered_on_caller_thread, quick) << json;
      if (k == reads.size()) {
        // Its body ran; the bodies have tests of their own.
        EXPECT_NE(outcome.json, unavailable);
        continue;
      }
      EXPECT_FALSE(outcome.ok) << json;
      const std::string& key = reads[k];
      // A bad channel reference has a message of its own that repeats the value but names neither
      // the argument nor the command, so the common prefix below would not match.
      if (key == "onProgress" || key == "onPreviewProgress") {
        EXPECT_EQ(outcome.json, quoted("invalid channel reference: 1.5")) << json;
      } else {
        const std::string prefix = "\"invalid args `" + key + "` for command `" + name + "`: ";
        // Only the prefix is compared, since what follows depends on the type the argument
        // expects. substr() cuts to the length there is, so a shorter answer simply compares
        // unequal.
        EXPECT_EQ(outcome.json.substr(0, prefix.size()), prefix) << json;
      }
    }
    // The keys a body needs are reported missing one by one, in the order
    // the registration gives: an empty object reports the first, and each
    // call that adds the one reported reports the next, until the body runs.
    std::string given;
    // Index just past the key reported last. Searching from here on makes the order strict: a key
    // reported twice, or after a later one, is no longer found.
    std::size_t after = 0;
    // One step more than there are keys is enough: each step adds one key, and the last one runs
    // the body even when every key is required.
    for (std::size_t step = 0; step <= reads.size(); ++step) {
      const Outcome outcome = dispatch(name, "{" + given + "}");
      // Rebuilds the full message for each remaining key and looks for the one that equals the
      // answer. Optional keys are never reported missing, so the search passes over them:
      // `engine_overview` reports path, and with path given its body runs although savedEngine is
      // still absent.
      const auto reported =
          std::find_if(reads.begin() + static_cast<std::ptrdiff_t>(after), reads.end(), [&](const std::string& key) {
            return outcome.json == quoted("invalid args `" + key + "` for command `" + name + "`: command " + name +
                                          " missing required key " + key);
          });
      // No match means either that the body ran or that a key was reported out of order. The
      // expectation tells them apart, because only the second still speaks of a missing key.
      if (reported == reads.end()) {
        EXPECT_EQ(outcome.json.find("missing required key"), std::string::npos) << given << ": " << outcome.json;
        break;
      }
      if (!given.empty()) given += ",";
      given += quoted(*reported) + ":" + good_for(name, *reported);
      // Moves past the key just added, counted from the start of `reads` and not from the place
      // where the search began.
      after = static_cast<std::size_t>(reported - reads.begin()) + 1;
    }
  }
}

// The order of what each command reads, as the pages rely on it (the first
// failure they are shown when several arguments are wrong).
TEST_F(ReadingOrder, KeysOfTheCommandsThePagesCallWithSeveral) {
  const std::map<std::string, std::string> expected = {
      {"browse_servers", "session background onProgress"},
      {"check_server", "session address queryPort"},
      {"copy_game_installation", "sourcePath destinationPath"},
      {"engine_overview", "path savedEngine"},
      {"select_engine", "path engine"},
      {"openmohaa_status", "path channel"},
      {"install_openmohaa", "path offerId"},
      {"preview_join", "session address onProgress"},
      {"install_server_files", "session address onPreviewProgress"},
      {"install_and_launch", "session address selectedCandidateIds acceptIncomplete source"},
      {"browse_catalogue", "session kind search sort mode page"},
      {"catalogue_image", "id index"},
      {"catalogue_played_now", "session maps fresh"},
      {"install_catalogue_item", "session id onProgress"},
      {"remove_installed_item", "session filename"},
      {"add_admin_server", "address password"},
      {"admin_action", "address action"},
      {"show_alert_popup", "card sound"},
      {"send_quillmar_notice", "title body sound"},
      {"send_player_notification", "eventId hostname count detail sound"},
      {"read_watched_server", "address queryPort game"},
      {"alert_popup_action", "action eventId"},
      {"log_page_error", "message stack page"},
  };
  // Goes by the expected list, not by the command table, so a command that is not listed here is
  // not checked by this test.
  for (const auto& [name, keys] : expected) {
    const Command* command = commands_->find(name);
    // Has to stop the test, not just record a failure, because the pointer is followed on the next
    // lines.
    ASSERT_NE(command, nullptr) << name;
    std::string read;
    // Joins the keys with single spaces, so that one string comparison covers the names, their
    // number and their order.
    for (std::string_view key : command->keys) read += (read.empty() ? "" : " ") + std::string(key);
    EXPECT_EQ(read, keys) << name;
  }
}

class Dispatcher : public DispatchFixture {};

// Near misses must be left alone entirely, neither handled nor answered. Turning an unhandled name
// into an error is the shell's part, which the end of the test checks.
TEST_F(Dispatcher, MatchesOnlyExactNames) {
  // Covers a wrong capital, a trailing space, an empty name, a mere prefix of `popup_supported`,
  // and that name in capitals.
  for (const char* name : {"Track_event", "track_event ", "", "popup", "POPUP_SUPPORTED"}) {
    Outcome outcome = dispatch(name, "{}");
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_FALSE(outcome.answered) << name;
  }
  // Goes through the shell instead of the fixture's dispatch(), so the caller still gets an
  // answer, with ok false and a text that names the unknown command.
  auto answer = shell_->call("main", "no_such_command", shell::CallBody{});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->json.find("Command no_such_command not found"), std::string::npos) << answer->json;
}

// Each case fixes the whole rejection text, including which argument is blamed when others are
// missing too. With only a session of 5, for example, check_server blames the session and not the
// absent address.
TEST_F(Dispatcher, AnswersEachArgumentTextExactly) {
  struct Case {
    const char* command;
    const char* json;
    const char* answer;  // the rejection text, or "" for the body's answer
  };
  // A session is accepted as an array or as an object, and both forms appear here. Numbers are
  // tried outside their range: 70000 is above the 65535 a u16 holds, 4294967296 is one above the
  // largest u32, and -1 is below any unsigned type. In the session whose engine and path are both
  // wrong, engine is written first and is the one reported.
  const Case cases[] = {
      {"select_engine", "{}",
       "invalid args `path` for command `select_engine`: command select_engine missing required key path"},
      {"check_server", R"({"session":["/g","original","spearhead"],"address":"192.0.2.1:1","queryPort":70000})",
       "invalid args `queryPort` for command `check_server`: invalid value: integer `70000`, expected u16"},
      {"check_server", R"({"session":["/g","original","spearhead"],"address":null,"queryPort":1})",
       "invalid args `address` for command `check_server`: invalid type: null, expected a string"},
      {"check_server", R"({"session":5})",
       "invalid args `session` for command `check_server`: invalid type: integer `5`, expected struct Session"},
      {"check_server", R"({"session":{"path":"/g","game":"spearhead"}})",
       "invalid args `session` for command `check_server`: missing field `engine`"},
      {"check_server", R"({"session":{"engine":"Reborn","path":5}})",
       "invalid args `session` for command `check_server`: unknown variant `Reborn`, expected one of "
       "`original`, `openmohaa`, `reborn`"},
      {"check_server", R"({"session":["/g","original","spearhead","x"]})",
       "invalid args `session` for command `check_server`: invalid length 4, expected fewer elements in array"},
      {"engine_overview", R"({"path":"/g","savedEngine":"OpenMoHAA"})",
       "invalid args `savedEngine` for command `engine_overview`: unknown variant `OpenMoHAA`, expected one of "
       "`original`, `openmohaa`, `reborn`"},
      {"engine_overview", R"({"path":"/g"})", "install path is not a directory: /g"},
      {"engine_overview", R"({"path":"/g","savedEngine":null})", "install path is not a directory: /g"},
      {"detect_install", R"({"selectedPath":"/g"})", "install path is not a directory: /g"},
      {"detect_install", R"({"selectedPath":7})",
       "invalid args `selectedPath` for command `detect_install`: invalid type: integer `7`, expected a string"},
      {"alert_popup_action", R"({"action":"Open","eventId":"e"})", "Unknown pop-up action"},
      {"fit_alert_popup", R"({"height":true})",
       "invalid args `height` for command `fit_alert_popup`: invalid type: boolean `true`, expected f64"},
      {"read_watched_server", R"({"address":"a","queryPort":1,"game":"mohaa"})",
       "invalid args `game` for command `read_watched_server`: unknown variant `mohaa`, expected one of "
       "`allied_assault`, `spearhead`, `breakthrough`"},
      {"install_and_launch",
       R"({"session":["/g","original","spearhead"],"address":"a","selectedCandidateIds":[],"acceptIncomplete":true,"source":"bogus"})",
       "invalid args `source` for command `install_and_launch`: unknown variant `bogus`, expected one of "
       "`server_list`, `favorites`, `watching`, `history`, `alert`, `maps_and_mods`"},
      {"install_and_launch",
       R"({"session":["/g","original","spearhead"],"address":"a","selectedCandidateIds":[1,-2],"acceptIncomplete":true})",
       "invalid args `selectedCandidateIds` for command `install_and_launch`: invalid value: integer `-2`, "
       "expected u64"},
      {"browse_catalogue",
       R"({"session":["/g","original","spearhead"],"kind":"map","search":"","sort":"name","page":-1})",
       "invalid args `page` for command `browse_catalogue`: invalid value: integer `-1`, expected usize"},
      {"catalogue_played_now", R"({"session":["/g","original","spearhead"],"maps":"dm/mohdm6"})",
       "invalid args `maps` for command `catalogue_played_now`: invalid type: string \"dm/mohdm6\", expected a "
       "sequence"},
      {"send_player_notification", R"({"eventId":"e","hostname":"h","count":4294967296})",
       "invalid args `count` for command `send_player_notification`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"show_alert_popup", R"({"card":{"eventId":"e","game":"g","address":"a","hostname":"h","count":-1}})",
       "invalid args `card` for command `show_alert_popup`: invalid value: integer `-1`, expected u32"},
      {"track_event", R"({"event":{"event":"nope"}})", nullptr},
      {"browse_servers", R"({"session":["/g","original","spearhead"],"onProgress":null})",
       "invalid channel reference: null"},
      {"browse_servers", R"({"session":["/g","original","spearhead"]})",
       "invalid args `onProgress` for command `browse_servers`: command browse_servers missing required key "
       "onProgress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.json);
    Outcome outcome = dispatch(c.command, c.json);
    ASSERT_TRUE(outcome.answered);
    // Holds for the cases whose arguments are fine as well: there the body runs and fails by
    // itself, for instance because `/g` is not a directory.
    EXPECT_FALSE(outcome.ok);
    // A null answer marks the case whose text is compared only up to the unknown variant; the rest
    // of the message is left open.
    if (c.answer == nullptr) {
      // rfind() with position 0 can only match at the very start, so this is a starts-with test.
      EXPECT_EQ(outcome.json.rfind("\"invalid args `event` for command `track_event`: unknown variant `nope`", 0), 0u)
          << outcome.json;
    } else if (*c.answer == '\0') {
      EXPECT_EQ(outcome.json, quoted(unavailable_text(*commands_->find(c.command))));
    } else {
      EXPECT_EQ(outcome.json, quoted(c.answer));
    }
  }
  // A missing optional key reads as null: the search runs and answers.
  EXPECT_TRUE(dispatch("detect_install", R"({"selectedPath":null})").answered);
  EXPECT_TRUE(dispatch("detect_install", "{}").answered);
}

// The last argument of dispatch() set to true sends the text as raw bytes instead of JSON. Reading
// any key from such a payload is an error, while a command that reads no key never looks at it.
TEST_F(Dispatcher, BytesPayloadFailsEveryJsonArgumentButNotCommandsWithoutArguments) {
  Outcome tooltip = dispatch("set_tray_tooltip", "\x01\x02", true);
  EXPECT_EQ(tooltip.json, quoted("invalid args `text` for command `set_tray_tooltip`: command set_tray_tooltip "
                                 "expected a value for key text but the IPC call used a bytes payload"));
  // The key is optional, and with `{}` it reads as null, but a bytes payload is still refused
  // instead of being taken as an absent value.
  Outcome optional = dispatch("detect_install", "raw", true);
  EXPECT_EQ(optional.json, quoted("invalid args `selectedPath` for command `detect_install`: command "
                                  "detect_install expected a value for key selectedPath but the IPC call used "
                                  "a bytes payload"));
  Outcome popup = dispatch("popup_supported", "raw", true);
  EXPECT_TRUE(popup.ok);
  EXPECT_EQ(popup.json, "true");
  // Keys that the command does not read are ignored, whatever they hold.
  Outcome popup_json = dispatch("popup_supported", R"({"anything":[1,2,3]})");
  EXPECT_EQ(popup_json.json, "true");
}

TEST_F(Dispatcher, TaskStillAnswersWhenItsWindowHasGone) {
  // The task reads and answers on a worker after the page went away.
  auto window = shell_->app().get_window("main");
  ASSERT_TRUE(window);
  // The handle was taken before this, so the call below can still be made in the name of a window
  // that no longer exists.
  ASSERT_TRUE(window->destroy());
  Outcome outcome = dispatch("installation_storage", R"({"path":"/g"})", false, window);
  ASSERT_TRUE(outcome.answered);
  // Shows that the answer came from the worker, so the task did run with its window gone.
  EXPECT_FALSE(outcome.answered_on_caller_thread);
  EXPECT_EQ(outcome.json, quoted("install path is not a directory: /g"));
}

TEST_F(Dispatcher, WipesEveryBufferThatCarriedAPassword) {
  // An address of spaces is refused before anything is sent.
  const std::string json = R"({"address":"   ","password":"hunter2"})";
  Outcome outcome = dispatch("add_admin_server", json);
  ASSERT_TRUE(outcome.answered);
  EXPECT_FALSE(outcome.ok);
  // The body of this command fails with an object of message and reason, not with a plain string
  // as argument errors do.
  EXPECT_EQ(outcome.json, R"({"message":"Enter the server's address.","reason":"unknown_server"})");
  // The answer can arrive before the worker has let go of its buffers, so the list of wipes is
  // complete only once the runtime is idle.
  ASSERT_TRUE(runtime_->wait_idle(std::chrono::seconds(5)));
  std::map<std::string, testing::Wiped> seen;
  // Keyed by label, so when a label was wiped more than once only its last wipe is kept and
  // checked below.
  for (const auto& w : wiped()) seen[w.what] = w;
  // The counts are asserted before the lookups by operator[], which would otherwise insert an
  // empty entry for a label that was never wiped.
  ASSERT_EQ(seen.count("message"), 1u);
  ASSERT_EQ(seen.count("value"), 1u);
  ASSERT_EQ(seen.count("argument"), 1u);
  // The message must be wiped over its full length, since the password lies somewhere inside it.
  // The value and the argument hold just the password, which has 7 characters.
  EXPECT_EQ(seen["message"].size, json.size());
  EXPECT_EQ(seen["value"].size, 7u);
  EXPECT_EQ(seen["argument"].size, 7u);
  for (const auto& [what, w] : seen) EXPECT_TRUE(w.all_zero) << what;
}

// The address is read before the password, so reading stops at the number 5 and the password is
// never taken as an argument. The raw message and the parsed value already hold it, though, and
// both must still be wiped.
TEST_F(Dispatcher, WipesThePasswordMessageWhenReadingFails) {
  Outcome outcome = dispatch("add_admin_server", R"({"address":5,"password":"hunter2"})");
  ASSERT_TRUE(outcome.answered);
  EXPECT_EQ(outcome.json.rfind("\"invalid args `address`", 0), 0u);
  ASSERT_TRUE(runtime_->wait_idle(std::chrono::seconds(5)));
  // Every wipe is checked for zeros in the loop, while the flags make sure that these two labels
  // occurred at all; an empty list would otherwise pass.
  bool message = false;
  bool value = false;
  for (const auto& w : wiped()) {
    EXPECT_TRUE(w.all_zero) << w.what;
    message = message || w.what == "message";
    value = value || w.what == "value";
  }
  EXPECT_TRUE(message);
  EXPECT_TRUE(value);
}

TEST_F(Dispatcher, TelemetryStatusReadsTheStateItNames) {
  // Fixes the starting point, so that the change to shared after set_choice() is seen to come from
  // the state and not from a constant answer.
  EXPECT_EQ(dispatch("telemetry_status", "{}").json, R"({"available":false,"shared":false})");
  auto telemetry = shell_->app().state<app::telemetry::Telemetry>();
  ASSERT_TRUE(telemetry);
  ASSERT_TRUE(app::telemetry::set_choice(*telemetry, true));
  // Sent as bytes on purpose: the command reads no arguments, so the kind of payload makes no
  // difference to it.
  Outcome outcome = dispatch("telemetry_status", "raw", true);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.json, R"({"available":false,"shared":true})");
}

// Calls each cancel command with nothing running, then looks at the state behind it. None of them
// may fail for lack of work, and none may mark work as running.
TEST_F(Dispatcher, CancellationsOnlySetTheirFlags) {
  auto& app = shell_->app();
  // The update is cancelled twice because its state counts requests instead of holding a flag: two
  // calls must leave the generation at 2.
  for (const char* name : {"cancel_quillmar_update", "cancel_quillmar_update", "cancel_reborn_install",
                           "cancel_openmohaa_install", "cancel_game_installation_copy"}) {
    Outcome outcome = dispatch(name, "{}");
    EXPECT_TRUE(outcome.ok) << name;
    EXPECT_EQ(outcome.json, "null") << name;
  }
  EXPECT_EQ(app.state<app::self_update::SelfUpdateState>()->cancel.generation(), 2u);
  // Cancelling must not take the busy mark itself, which would make an idle updater look occupied.
  EXPECT_FALSE(app.state<app::self_update::SelfUpdateState>()->busy.held());
  EXPECT_TRUE(app.state<app::engines::reborn::RebornCancel>()->cancelled.load());
  EXPECT_TRUE(app.state<app::engines::openmohaa::OfferBook>()->cancel_requested.load());
  EXPECT_TRUE(app.state<app::installation::CopyState>()->cancel_requested->load());
  EXPECT_FALSE(app.state<app::installation::CopyState>()->running());

  // A stop with no browse in flight is answered and dropped; one while a
  // browse is in flight is kept for it.
  auto list = app.state<app::servers::ServerListState>();
  int woken = 0;
  // Nothing has been admitted yet, so this stop has to leave no trace; the first wait below would
  // wake at once if it did.
  EXPECT_EQ(dispatch("cancel_browse", "{}").json, "null");
  {
    // Stands for a browse in flight. The result is kept in a variable so that it lasts until the
    // end of the block.
    const auto admitted = list->cancel.admit();
    list->cancel.wait([&] { ++woken; });
    EXPECT_EQ(woken, 0);
    // Ends the wait before the next stop is sent, so that the stop arrives while nobody is
    // listening and has to be remembered.
    list->cancel.stop_waiting();
    EXPECT_EQ(dispatch("cancel_browse", "{}").json, "null");
    list->cancel.wait([&] { ++woken; });
    // The callback ran as soon as it was registered, which shows that the stop sent between the
    // two waits was kept for this browse.
    EXPECT_EQ(woken, 1);
  }
}

// A syntax fault is blamed on the argument whose value holds it, whichever
// argument is read first; one in no argument's value says the arguments are
// not JSON.
TEST_F(Dispatcher, ASyntaxFaultNamesTheArgumentItIsIn) {
  struct Case {
    const char* command;
    const char* json;
    const char* answer;
  };
  // Columns count from 1 and point at the character where reading failed. In the first case the
  // value `tru` fills columns 23 to 25, and the closing brace at 26 stands where its last letter
  // should be. In the second, the backslash is at 33 and the letter after it at 34. The trailing
  // comma and the text that is no object lie in no argument's value, so no argument is named.
  const Case cases[] = {
      {"select_engine", R"({"path":"/g","engine":tru})",
       "invalid args `engine` for command `select_engine`: expected ident at line 1 column 26"},
      {"select_engine", R"({"engine":"openmohaa","path":"/g\q"})",
       "invalid args `path` for command `select_engine`: invalid escape at line 1 column 34"},
      {"check_server", R"({"session":["/g","original","spearhead"],"address":"a","queryPort":01})",
       "invalid args `queryPort` for command `check_server`: invalid number at line 1 column 69"},
      {"select_engine", R"({"path":"/g","engine":"openmohaa", })",
       "the arguments of command select_engine are not JSON: trailing comma at line 1 column 36"},
      {"select_engine", "not json",
       "the arguments of command select_engine are not JSON: expected ident at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Outcome outcome = dispatch(c.command, c.json);
    ASSERT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.json, quoted(c.answer));
  }
}

// A key given twice is refused as the record readers refuse it, blamed on
// the argument that holds it, whether or not the command reads it; the
// value reader alone would have taken the later value.
TEST_F(Dispatcher, ARepeatedKeyIsRefused) {
  struct Case {
    const char* command;
    const char* json;
    const char* answer;
  };
  // The column is that of the closing quote of the repeated key: in the first case the second
  // `path` runs from column 34 to 39. The repeat inside the session is blamed on the session, the
  // argument that holds it. The line break in the last case shows that columns start again on each
  // line, and its key `x` is one the command does not read.
  const Case cases[] = {
      {"select_engine", R"({"path":"/g","engine":"original","path":"/h"})",
       "invalid args `path` for command `select_engine`: duplicate field `path` at line 1 column 39"},
      {"check_server",
       R"({"session":{"path":"/g","path":"/h","engine":"original","game":"spearhead"},"address":"192.0.2.1:12203","queryPort":12300})",
       "invalid args `session` for command `check_server`: duplicate field `path` at line 1 column 30"},
      {"select_engine", "{\"path\":\"/g\",\"engine\":\"original\",\"x\":1,\n\"x\":2}",
       "invalid args `x` for command `select_engine`: duplicate field `x` at line 2 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Outcome outcome = dispatch(c.command, c.json);
    ASSERT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.json, quoted(c.answer));
  }
  // Keys alike in different objects are no repeat.
  Outcome apart =
      dispatch("check_server", R"({"session":{"path":"/g","engine":"original","game":"spearhead"},"path":"/h",)"
                               R"("address":"192.0.2.1:12203","queryPort":12300})");
  // The key `path` stands once inside the session and once beside it. Only the absence of this
  // error is checked, since the command goes on to its body and may answer in other ways.
  EXPECT_EQ(apart.json.find("duplicate field"), std::string::npos) << apart.json;

  // A repeated password is refused without a trace of it, and wiped.
  Outcome secret = dispatch("add_admin_server", R"({"address":"a","password":"x","password":"hunter2"})");
  // The whole answer is compared, so neither of the two values given can appear in it.
  EXPECT_EQ(secret.json,
            quoted("invalid args `password` for command `add_admin_server`: duplicate field `password` at line 1 "
                   "column 40"));
  ASSERT_TRUE(runtime_->wait_idle(std::chrono::seconds(5)));
  for (const auto& w : wiped()) EXPECT_TRUE(w.all_zero) << w.what;
}

// A huge outside value is echoed by its first 200 characters and "…".
TEST_F(Dispatcher, RejectionsEchoAHugeValueOnlyInPart) {
  const std::string huge(1024 * 1024, 'x');
  // The cut counts characters of the value and adds the ellipsis after them, so the echo is 201
  // characters long.
  const std::string part = std::string(200, 'x') + "\u2026";
  Outcome variant = dispatch("select_engine", R"({"path":"/g","engine":")" + huge + "\"}");
  EXPECT_EQ(variant.json, quoted("invalid args `engine` for command `select_engine`: unknown variant `" + part +
                                 "`, expected one of `original`, `openmohaa`, `reborn`"));
  // Here the quotes around the string belong to the message and are not part of the cut text, so
  // all 200 characters come from the value and a closing quote follows the ellipsis.
  Outcome type = dispatch("set_close_to_tray", R"({"enabled":")" + huge + "\"}");
  EXPECT_EQ(type.json, quoted("invalid args `enabled` for command `set_close_to_tray`: invalid type: string \"" + part +
                              "\", expected a boolean"));
  Outcome channel =
      dispatch("browse_servers", R"({"session":["/g","original","spearhead"],"onProgress":")" + huge + "\"}");
  // A channel reference is echoed as JSON text, so its opening quote counts as the first of the
  // 200 characters. That leaves 199 from the value, and the closing quote is cut off.
  EXPECT_EQ(channel.json, quoted("invalid channel reference: \"" + std::string(199, 'x') + "\u2026"));
  Outcome key = dispatch("select_engine", R"({"path":"/g",")" + huge + R"(":tru})");
  // The key is shortened in the message, but the column still counts the full text. The key's
  // first character is at column 15, and 20 more than its length is the closing brace after `tru`:
  // 1048576 + 20 = 1048596.
  EXPECT_EQ(key.json,
            quoted("invalid args `" + part + "` for command `select_engine`: expected ident at line 1 column " +
                   std::to_string(huge.size() + 20)));
}

// A build without a master (or without the game's key) says so, and asks
// nothing of any master.
TEST_F(Dispatcher, BrowseSaysPlainlyWhatTheBuildLacks) {
  auto settings = shell_->app().state<BuildSettings>();
  // The settings are followed right below, so a fixture without them has to end the test here.
  ASSERT_TRUE(settings);
  const std::string call = R"({"session":["/g","original","spearhead"],"onProgress":"__CHANNEL__:7"})";
  ASSERT_TRUE(settings->set("master.key.mohaas", ""));
  EXPECT_EQ(dispatch("browse_servers", call).json,
            R"({"detail":"This build has no master server key for Spearhead.","kind":"internal"})");
  // The key setting stays as changed above, so both are lacking now. The answer names the address,
  // which shows that it is looked at before the key.
  ASSERT_TRUE(settings->set("master.address", ""));
  Outcome outcome = dispatch("browse_servers", call);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.json, R"({"detail":"This build has no master server address.","kind":"internal"})");
}

// Sends the same characters that serve as a password elsewhere, but as a tooltip. Wiping has to
// follow from the command and its argument, not from what the text looks like.
TEST_F(Dispatcher, CommandsWithoutSecretsWipeNothing) {
  dispatch("set_tray_tooltip", R"({"text":"hunter2"})");
  EXPECT_TRUE(wiped().empty());
}

}  // namespace
}  // namespace app::main
